/*
 * Holds records in a queue used up from the front, with a separate list for incoming ones.
 * prepare() opens that list, stage() fills it and commit() appends it to the queue, so staged
 * records stay out of have(), current() and take() until then. A commit closes the list, and the
 * next batch needs a new prepare().
 */
#include "triad_store.h"

namespace sim {

std::optional<Bytes> TriadStore::current() const
{
    if (triads_.empty())
        return std::nullopt;
    return triads_.front();
}

void TriadStore::prepare()
{
    staged_.clear();
    preparing_ = true;
}

bool TriadStore::stage(const Bytes &records)
{
    if (!preparing_ || records.empty() || records.size() % RECORD_SIZE != 0)
        return false;
    const std::size_t count = records.size() / RECORD_SIZE;
    // Staged records count too, so commit() needs no check: with a maximum of 1000, 990 stored and
    // 8 staged, 3 more are refused.
    if (triads_.size() + staged_.size() + count > max_)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        staged_.emplace_back(records.begin() + i * RECORD_SIZE, records.begin() + (i + 1) * RECORD_SIZE);
    return true;
}

bool TriadStore::commit()
{
    if (!preparing_)
        return false;
    triads_.insert(triads_.end(), staged_.begin(), staged_.end());
    staged_.clear();
    preparing_ = false;
    return true;
}

bool TriadStore::useOnce()
{
    if (triads_.empty())
        return false;
    triads_.pop_front();
    return true;
}

void TriadStore::clear()
{
    triads_.clear();
    staged_.clear();
    preparing_ = false;
}

void TriadStore::eraseArea()
{
    clear();
}

std::optional<std::vector<Bytes>> TriadStore::take(std::size_t n)
{
    if (n > triads_.size())
        return std::nullopt;
    std::vector<Bytes> out(triads_.begin(), triads_.begin() + static_cast<std::ptrdiff_t>(n));
    triads_.erase(triads_.begin(), triads_.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

void TriadStore::preset(std::vector<Bytes> records)
{
    triads_.assign(records.begin(), records.end());
    staged_.clear();
    preparing_ = false;
}

} // namespace sim

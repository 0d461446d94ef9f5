// JSON project text: no input crashes the reader, and the project a
// dictionary gives, written as a dictionary, gives that dictionary again.
#include "fun/json_text.h"
#include "fuzz_check.h"
#include "project/project.h"
#include "vkr386x/chip_type.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// File names are emptied: the fuzzer must not read whatever files it names.
void forgetFiles(ProjectDict &project)
{
    if (auto program = project.find("program"); program != project.end() && program->is_object())
        if (auto files = program->find("file"); files != program->end() && files->is_array())
            for (ProjectDict &entry : *files)
                if (entry.is_array() && entry.size() > 1 && entry[1].is_string())
                    entry[1] = "";
    if (auto encrypt = project.find("encrypt"); encrypt != project.end() && encrypt->is_object())
        if (auto file = encrypt->find("file"); file != encrypt->end() && file->is_string())
            *file = "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto &models = vkr386x_types();
    Vkr386x chip;
    chip.setChip(models[data[0] % models.size()]);
    ProjectDict file = parseJsonText<ProjectDict>(std::string_view(reinterpret_cast<const char *>(data + 1), size - 1));
    if (file.is_discarded() || !file.is_object())
        return 0;
    ProjectDict dict = file.contains("project") ? file["project"] : file;
    if (!dict.is_object())
        return 0;
    forgetFiles(dict);

    Project read;
    read.setProjectDictForChip(dict, chip);
    const ProjectDict written = read.getProjectDict();
    Project again;
    FUZZ_CHECK(again.setProjectDictForChip(written, chip));
    FUZZ_CHECK(again.getProjectDict() == written);
    return 0;
}

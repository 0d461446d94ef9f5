#pragma once

#include "fun/bytes.h"
#include "project/project_param.h"

#include <QString>

// The project's name: up to 26 of a-z A-Z 0-9 blank . - _
class ProjectName {
public:
    struct NameCheck {
        bool ok = false;
        QString accepted;  // the allowed characters in order, at most 26
    };

    void clear() { name_.clear(); }
    void copy(const ProjectName &other) { name_ = other.name_; }

    const QString &getName() const { return name_; }
    // A name of blanks only counts as no name.
    bool isName() const { return !name_.trimmed().isEmpty(); }

    static NameCheck checkName(const QString &text);
    bool setName(const QString &text);

    // 26 bytes: the name then zero bytes.
    Bytes getBytesName() const;
    BlockRead setBytesName(const Bytes &bytes, std::size_t pos = 0);

    bool operator==(const ProjectName &) const = default;

private:
    QString name_;
};

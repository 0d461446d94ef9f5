#include "update/update_problem.h"

#include "language/language_ctrl.h"

namespace {

const char *keyOf(UpdateError error)
{
    switch (error) {
    case UpdateError::none:
    case UpdateError::stopped:
        return nullptr;
    case UpdateError::busy:
        return "upd_busy";
    case UpdateError::cannot_install:
        return "update_by_pkg";
    case UpdateError::transport:
        return "upd_transport";
    case UpdateError::status:
        return "upd_status";
    case UpdateError::timed_out:
        return "upd_timed_out";
    case UpdateError::reply_incomplete:
        return "upd_reply_incomplete";
    case UpdateError::no_signature:
        return "upd_no_sign";
    case UpdateError::manifest_incomplete:
        return "upd_manifest_bad";
    case UpdateError::bad_signature:
        return "upd_bad_sign";
    case UpdateError::wrong_product:
        return "upd_wrong_product";
    case UpdateError::wrong_platform:
        return "upd_wrong_platform";
    case UpdateError::wrong_run_mode:
        return "upd_wrong_mode";
    case UpdateError::not_newer:
        return "upd_not_newer";
    case UpdateError::address:
        return "upd_address";
    case UpdateError::no_length:
        return "upd_no_length";
    case UpdateError::size_mismatch:
        return "upd_size";
    case UpdateError::hash_mismatch:
        return "upd_hash";
    case UpdateError::truncated:
        return "upd_truncated";
    case UpdateError::stalled:
        return "upd_stalled";
    case UpdateError::deadline:
        return "upd_deadline";
    case UpdateError::file:
        return "upd_file";
    case UpdateError::not_zip:
        return "upd_not_zip";
    case UpdateError::unsafe_member:
        return "upd_unsafe_member";
    case UpdateError::no_executable:
        return "upd_no_exe";
    case UpdateError::conflict:
        return "upd_conflict";
    case UpdateError::link_in_target:
        return "upd_link";
    case UpdateError::unpack_write:
        return "upd_unpack_write";
    case UpdateError::no_module:
        return "upd_no_module";
    }
    return nullptr;
}

}  // namespace

QString updateProblemText(const LanguageControl &language, const UpdateProblem &problem)
{
    const char *key = keyOf(problem.error);
    if (!key)
        return {};
    QString text = language.getStr(QString::fromLatin1(key));
    if (problem.error == UpdateError::status)
        text.replace(QStringLiteral("%d"), QString::number(problem.status));
    return text.replace(QStringLiteral("%s"), problem.detail);
}

// The update server's version reply: no input crashes the reader, and an
// offer it accepts carries a whole description, for this product and
// platform, that the key really signed.
#include "fuzz_check.h"
#include "update/package_signature.h"
#include "update/update_version.h"

#include <cstddef>
#include <cstdint>

namespace {

// The public half of the key the seed replies were signed with.
const QByteArray SEED_KEY = QByteArray::fromHex("75da17400c568cbbfc905b106b0201fe602faaf7249df9d5772eb5358a43cfe2");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const ServerVersion offer = UpdateVersion::readServerReply(text, SEED_KEY, QStringLiteral("linux-x86_64"));
    if (!offer.ok) {
        FUZZ_CHECK(offer.problem.error != UpdateError::none);
        FUZZ_CHECK(offer.fileurl.isEmpty() && offer.sign.isEmpty());
        return 0;
    }
    FUZZ_CHECK(offer.manifest.isComplete());
    FUZZ_CHECK(offer.manifest.version == offer.version);
    FUZZ_CHECK(offer.manifest.product == QLatin1String(UPDATE_PRODUCT));
    FUZZ_CHECK(offer.manifest.platform == QLatin1String("linux-x86_64"));
    FUZZ_CHECK(verifySignature(offer.manifest.canonicalText(), offer.sign, SEED_KEY));
    FUZZ_CHECK(isPackageFileName(offer.manifest.file_name));
    return 0;
}

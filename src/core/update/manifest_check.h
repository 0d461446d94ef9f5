#pragma once

#include "update/update_manifest.h"
#include "update/update_problem.h"

#include <QByteArray>
#include <QString>

// The description's own checks, what reading the reply and the download
// share: signed, complete, verified against public_key, for this product and
// platform.
UpdateError checkManifest(const UpdateManifest &manifest, const QByteArray &sign, const QByteArray &public_key,
                          const QString &platform);

/*
 * Hands the backend to one session, which all four command families then share.
 */
#include "kestrel/kestrel2_control.h"

#include <utility>

Kestrel2Control::Kestrel2Control(std::shared_ptr<HidBackend> backend)
    : kestrel(std::move(backend)),
      update(kestrel, pack),
      normal(kestrel, pack),
      dld(kestrel, pack, *this),
      dld_chip(kestrel, pack, *this)
{
}

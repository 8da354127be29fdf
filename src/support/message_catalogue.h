// Message catalogues: the collection's translations live below the
// installation, in "/dev/env/MOXDIR/share/locale". The message library opens
// the catalogues itself, past the platform's file calls, so the installation
// variable in that directory is expanded before the domain is bound.
#pragma once

namespace orv {

// Binds DOMAIN to the installation's catalogue directory (the literal name
// when it cannot be expanded).
void bind_message_catalogue(const char *domain);

}  // namespace orv

// The catalogue directory of the collection's message domains.
#include "support/message_catalogue.h"

#include <libintl.h>

#include "platform/files.h"

namespace orv {

void bind_message_catalogue(const char *domain)
{
    const char *directory = "/dev/env/MOXDIR/share/locale";
    char expanded[MOXIT_NAME_MAX];
    if (moxit_expand_name(directory, expanded, sizeof expanded) == 0)
        directory = expanded;
    bindtextdomain(domain, directory);
}

}  // namespace orv

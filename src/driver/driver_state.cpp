// Storage of the driver's process-wide run state.
#include "driver/driver_state.h"

namespace orv {

const char *sysroot = nullptr;
const char *sysroot_suffix = nullptr;
const char *machine_suffix = "";
const char *target_machine_suffix = "";
const char *multilib_dir = nullptr;
const char *multilib_os_dir = nullptr;
const char *multiarch_dir = nullptr;
obstack collect_obstack;
int verbose_flag = 0;
int preprocess_only_flag = 0;

}  // namespace orv

// Storage of the driver's process-wide run state.
#include "driver/driver_state.h"

#include "options/option_apply.h"

namespace orv {

const char *sysroot = nullptr;
const char *sysroot_suffix = nullptr;
int sysroot_changed = 0;
const char *machine_suffix = "";
const char *target_machine_suffix = "";
const char *multilib_dir = nullptr;
const char *multilib_os_dir = nullptr;
const char *multiarch_dir = nullptr;
obstack collect_obstack;
obstack driver_obstack;
// Starts with no chunk, and start_export sets it up the first time it sees that. Each text
// finished on it stays alive afterwards, because the environment keeps pointers into those texts.
obstack export_buffer;
// This is a reference, not a copy: reading or writing verbose_flag reads or writes the x_v field
// of active_option_values. xput tests it to echo each assignment, and execute tests it to echo
// each command.
int32_t &verbose_flag = active_option_values.x_v;
int preprocess_only = 0;
bool response_file_given = false;
int compile_only = 0;
int output_given = 0;
const char *output_file = nullptr;
int library_inputs_added = 0;
const char **output_names = nullptr;
bool inputs_combined = false;
compiler_entry *current_compiler = nullptr;
int current_input_index = 0;
const char *compiler_version = nullptr;
char *exec_prefix = nullptr;
const char *libexec_prefix = nullptr;
const char *current_language = nullptr;
// Starts at -1, which is below any count of inputs.
int inputs_at_last_language = -1;
int compare_debug_mode = 0;
const char *compare_debug_option = nullptr;
int compare_debug_second = 0;
const char *final_insns_dumps[2] = {nullptr, nullptr};
int save_temps_mode = 0;
char *save_temps_base = nullptr;
int save_temps_base_length = 0;
int broken_pipe_count = 0;
int highest_status = 1;
int commands_run_count = 0;
int echo_only_count = 0;
int help_requested = 0;
int version_requested = 0;
int subprocess_help = 0;
const char *completion_prefix = nullptr;
bool undefined_env_allowed = false;
user_specs_file *user_specs_files = nullptr;
std::FILE *time_report_file = nullptr;
const char *linker_suffix = nullptr;
char *offload_target_list = nullptr;

}  // namespace orv

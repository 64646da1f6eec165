// processConfigFile: the start-up step that applies the process-level part
// of the configuration: it sets environment variables, then hands the
// configuration to the connection dispatcher and to the message receivers,
// which take their own settings out of it.
//
// The variables come from two sources, in this order, so that a variable
// named in both ends with the YAML value:
//   - the category "Environment" of the categorised configuration file (the
//     older "-Xconfig" form), one "NAME=value" entry a line; an entry without
//     '=' sets the variable to an empty value;
//   - the "environment" section of the YAML configuration, a map of names to
//     values (every YAML scalar is a text, so numbers arrive as text).
// Variables set here are seen by everything that reads the environment later
// in the process.
//
// Messages go to the process logger (transport::logger), category
// "configuration".
//
// Thread safety: run once at start-up, before other threads read the
// environment or the configured settings.
#ifndef VQCLIENT_CONFIG_PROCESSCONFIGFILE_H
#define VQCLIENT_CONFIG_PROCESSCONFIGFILE_H

namespace com::tarnwell::connectivity10_11_1 {
class map_t;
}

namespace com::veloq {

// configFile names the categorised configuration file, or is null when none
// was given (an empty name searches the default places, ".veloq.conf" in the
// working directory and then in $HOME, where finding nothing is no error).
// The file is loaded as the process's default configuration file
// (VQ_ConfigFile_Get) and stays loaded.
//
// Removes "environment" from configuration once it is applied; the two
// configure steps remove the keys they use.
//
// Throws std::runtime_error:
//   - the loader's error naming the file, when a named file cannot be opened
//     or read (no other file is tried in its place);
//   - "Configuration error: environment must be a map not a <kind>",
//     "... environment keys must be a string not a <kind>",
//     "... environment values must be a string not a <kind>";
//   - "Configuration error: invalid environment variable name \"<name>\""
//     for an empty name or one holding '=';
//   - the errors of SocketConnectionDispatcher::configure and
//     transport::MessageReceiver_Proxy::configure.
// Variables set before an error stay set; "environment" then stays in
// configuration.
void processConfigFile(const char* configFile, tarnwell::connectivity10_11_1::map_t& configuration);

}  // namespace com::veloq

#endif

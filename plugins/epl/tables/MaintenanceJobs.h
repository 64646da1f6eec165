// Store maintenance jobs that ROZ starts through the plug-in: a backup of a
// store's file, SQL on a store's file with its results sent back as
// events, an event delivered behind every earlier job, and a sleep of the
// job queue for tests. Each answers a job id at once; the calling context
// then receives the job's completion event (and, for SQL, its result
// events before it).
//
// SQL comes from ROZ, so while the SQL job runs the connection refuses to
// reach beyond the store's own file: no database may be attached (which
// also stops VACUUM INTO), and an authorizer denies ATTACH, DETACH, the
// writable_schema pragma and load_extension. Backups may only write inside
// the store directory and never onto the store's own file.
//
// Thread safety: callable from any context; backups run on backupQueue,
// the others on jobQueue in queue order.
#ifndef PLUGINS_EPL_TABLES_MAINTENANCEJOBS_H
#define PLUGINS_EPL_TABLES_MAINTENANCEJOBS_H

#include <cstdint>
#include <memory>
#include <string>

namespace com::veloq::storage_plugin {

class Store;

// "Cannot back up a nonpersistent Store" at once for a store without a
// file; otherwise "Backed up successfully", "Backup file name must be a
// relative path inside the store directory: <name>", "Cannot back up a
// store onto its own file" or SQLite's error.
int64_t backupJob(const std::shared_ptr<Store>& store, const std::string& destination);
// Runs each statement of sql in turn: QueryHeader, QueryRow per row and
// QueryDone, numbered from 1; then "SQL executed OK". A failing statement
// ends the job with its error after the earlier statements' events.
int64_t executeSQLJob(const std::weak_ptr<Store>& store, const std::string& sql);
// Sends eventText to contextId once every earlier job has run; "Sent".
int64_t asyncEnqueueToJob(const std::string& eventText, int64_t contextId);
// Sleeps the job queue for seconds (a negative time sleeps not at all);
// "Slept".
int64_t debug_sleep(int64_t seconds);

}  // namespace com::veloq::storage_plugin

#endif

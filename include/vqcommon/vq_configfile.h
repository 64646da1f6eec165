/* Categorised configuration files: the user's ".veloq.conf", plain lines
 * grouped under bracketed category headers, read into categories of entry
 * texts that callers walk through handles.
 *
 * File format, line by line:
 *   - a line starting with '#' is a comment;
 *   - a line starting with '[' names the category for the following lines:
 *     the text after '[' up to the first ']' (or the end of the line), without
 *     trailing white space; "[]" selects the default category "", which also
 *     holds the lines before the first header; a repeated header continues
 *     its category;
 *   - any other non-empty line is one entry, the whole line, for example
 *     "BindAddress=127.0.0.1" (entries are not split into keys and values).
 *     A backslash takes the next character literally; double and single
 *     quotes group text and are dropped (each quotes the other); a newline
 *     outside quotes ends the entry, so an unbalanced quote or a final
 *     backslash keeps the line's newline in the entry. A carriage return is
 *     an ordinary character. Zero bytes are dropped.
 * Entries keep file order; duplicates are kept.
 *
 * Where the file is found (VQ_ConfigFile_Load): a named file when one is
 * named; otherwise ".veloq.conf" in the working directory, then
 * ".veloq.conf" in $HOME (or in $VELOQ_HOME when HOME is unset). A named file
 * that cannot be opened is an error; the default locations are not tried
 * instead, so a mistyped name never loads some other file.
 *
 * The functions below that take a configuration or category handle need a
 * valid one; only the Release functions accept null.
 *
 * Thread safety: loading and unloading are not serialised; load the default
 * configuration during start-up, before other threads read it. A loaded
 * configuration may be read from several threads when each uses its own
 * category handles and only one thread at a time walks its categories (the
 * category walk is kept in the configuration handle). */
#ifndef VQCOMMON_VQ_CONFIGFILE_H
#define VQCOMMON_VQ_CONFIGFILE_H

#include <stdbool.h>
#include <stdint.h>

#include "vq_export.h"

VQ_BEGIN_DECLS

typedef struct VQ_ConfigFile VQ_ConfigFile;
typedef struct VQ_ConfigFileCategory VQ_ConfigFileCategory;

/* Finds and reads the configuration file. path may be null (or empty) to
 * search the default locations. With a null target the configuration goes to
 * the process-wide default slot; when that is already loaded nothing is read
 * and its file name is returned at once.
 *
 * Returns the name of the file read: path itself, ".veloq.conf", or
 * "<home>/.veloq.conf". The text belongs to the library and stays valid
 * until the next load. Returns null, and sets *target to null, when no file
 * was found or the named file cannot be opened; the latter, and a read error
 * or an oversized file, also set the text of VQ_ConfigFile_GetLastError. When
 * reading stops on an error the complete lines read so far stay loaded in
 * *target, and the result is null. */
VQ_COMMON_API const char* VQ_ConfigFile_Load(const char* path, VQ_ConfigFile** target);
/* Why the last load failed, naming the file, or null when it did not fail
 * (finding no file in the default locations is not a failure). The text
 * belongs to the library and stays valid until the next load. */
VQ_COMMON_API const char* VQ_ConfigFile_GetLastError(void);
/* Destroys the default configuration; nothing when none is loaded. */
VQ_COMMON_API void VQ_ConfigFile_Unload(void);
VQ_COMMON_API bool VQ_ConfigFile_IsLoaded(void);
/* The default configuration, or null. */
VQ_COMMON_API VQ_ConfigFile* VQ_ConfigFile_Get(void);

/* Number of categories, the default category "" included. */
VQ_COMMON_API uint32_t VQ_ConfigFile_GetCategoryCount(VQ_ConfigFile* cfg);
/* Starts a walk over the categories: a new handle on the first one, or null.
 * The order is the category map's iteration order, not file order. */
VQ_COMMON_API VQ_ConfigFileCategory* VQ_ConfigFile_GetFirstCategory(VQ_ConfigFile* cfg);
/* A new handle on the next category of the walk, or null at its end or when
 * no walk was started. */
VQ_COMMON_API VQ_ConfigFileCategory* VQ_ConfigFile_GetNextCategory(VQ_ConfigFile* cfg);
/* A new handle on the named category, or null when there is none. */
VQ_COMMON_API VQ_ConfigFileCategory* VQ_ConfigFile_GetCategory(VQ_ConfigFile* cfg, const char* name);
/* Destroys the configuration: its categories, entries and handle. Entry
 * texts and category handles taken from it must not be used afterwards.
 * Releasing the default configuration empties the default slot. A null cfg
 * is ignored. */
VQ_COMMON_API void VQ_ConfigFile_Release(VQ_ConfigFile* cfg);

VQ_COMMON_API uint32_t VQ_ConfigFileCategory_GetEntryCount(VQ_ConfigFileCategory* cat);
/* Restarts the walk: the first entry, or null for an empty category. A new
 * handle stands past the end, so a walk begins here. */
VQ_COMMON_API const char* VQ_ConfigFileCategory_GetFirstEntry(VQ_ConfigFileCategory* cat);
/* The next entry, or null past the end. Entry texts belong to the
 * configuration and stay valid until it is destroyed. */
VQ_COMMON_API const char* VQ_ConfigFileCategory_GetNextEntry(VQ_ConfigFileCategory* cat);
/* Frees the handle; the entries stay in the configuration. */
VQ_COMMON_API void VQ_ConfigFileCategory_Release(VQ_ConfigFileCategory* cat);

VQ_END_DECLS

#endif

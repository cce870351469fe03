// Paths and files. A path that starts with a drive letter or a backslash is written with backslashes, and names
// nothing on this system. Any other is written with slashes, and a backslash in it counts as one.
#pragma once

#include <string_view>

#include "tnlib/exception.h"
#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace TNLib400 {

/// A file that could not be read. The text names it and says why.
class KEP_API SFileException : public SException {
public:
    using SException::SException;
};

/// A directory or name that could not be made or used.
class KEP_API SFileSysException : public SException {
public:
    using SException::SException;
};

/// The path with every separator written as its start asks.
KEP_API SWCharString uniformPath(std::u16string_view path);
/// Makes `directory` a uniformPath() that ends with a separator.
KEP_API void AppendSlashToDir(SWCharString& directory);
/// Removes the leading separators of either kind.
KEP_API void StripSlashOffDirBegin(SWCharString& directory);
/// The uniformPath() of `name` inside `directory`, or of `name` alone when `directory` is empty.
KEP_API SWCharString MakePath(std::u16string_view directory, std::u16string_view name);

/// Whole files. Safe from any thread.
struct KEP_API SFile {
    /// The bytes of the whole file. Throws SFileException.
    static SAnsiString readAll(std::u16string_view path);
};

/// Both throw SFileSysException.
struct KEP_API SFileSys {
    /// TMPDIR, or else TMP, TEMP or TEMPDIR, or else /tmp. The exception names the variable and the path when they
    /// name no directory.
    static SWCharString getTempDirname();

    /// The path of a new name in `directory`: `prefix`, random digits and `suffix`, which must hold no separator.
    /// Missing directories are made 0700. With `create` the file is made too, empty and 0600, so that nobody else can
    /// take the name. It tries `tries` names, and at least one.
    static SWCharString getUniqueFilename(std::u16string_view directory, std::u16string_view prefix,
                                          std::u16string_view suffix, bool create, int tries);
};

}  // namespace TNLib400

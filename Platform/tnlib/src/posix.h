// What the classes over the operating system share. A function that returns no status throws std::system_error.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tnlib/descriptor.h"

namespace TNLib400::posix {

/// The text as a system call takes it. None when that would be another text: for a zero, or a lone surrogate.
std::optional<std::string> exactText(std::u16string_view text);

/// Throws errno for the result -1 of a system call, and passes any other on.
long check(long result);

/// The descriptor closes on exec, and a file that is created is for its owner alone.
ScopedDescriptor open(const std::filesystem::path& file, int flags);
std::string readFile(const std::filesystem::path& file);
/// A reader, or a crash, sees the old content or the new. Writers of one file must exclude each other.
void replaceFile(const std::filesystem::path& file, std::string_view content);
/// Makes the directory and those above it that are missing, for their owner alone.
void makeDirectories(const std::filesystem::path& directory);

}  // namespace TNLib400::posix

#include "tnlib/resources.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "placeholders.h"
#include "resource_table.h"
#include "tnlib/immortal.h"

namespace TNLib400 {
namespace {

struct FileInfo {
    std::mutex mutex;
    SIMap<SWCharString, SWCharString> values{{u"ProductVersion", u"" KEP_VERSION}};
};

FileInfo& fileInfo() {
    static const Immortal<FileInfo> info;
    return *info;
}

}  // namespace

static_assert(std::adjacent_find(std::begin(kResources), std::end(kResources),
                                 [](const Resource& a, const Resource& b) { return a.id >= b.id; }) ==
                  std::end(kResources),
              "the ids of the resource table must ascend");

SWCharString SResManager::LoadString(std::uint32_t id, std::uint32_t /*language*/) {
    const auto* found = std::partition_point(std::begin(kResources), std::end(kResources),
                                             [id](const Resource& resource) { return resource.id < id; });
    if (found == std::end(kResources) || found->id != id) return formatText("Message %1 (no text is known for it)", id);
    return found->text;
}

SWCharString SResManager::LoadFileInfo(std::u16string_view name) {
    const std::lock_guard lock(fileInfo().mutex);
    const auto found = fileInfo().values.find(name);
    return found == fileInfo().values.end() ? SWCharString() : found->second;
}

void SResManager::setFileInfo(std::u16string_view name, std::u16string_view value) {
    const std::lock_guard lock(fileInfo().mutex);
    fileInfo().values[SWCharString(name)].assign(value);
}

SResString& SResString::operator<<(const FormatArg& parameter) {
    m_parameters.Add(formatText("%1", {parameter}));
    return *this;
}

SResString::operator SWCharString() const {
    constexpr std::size_t kPlaceholders = 10;
    std::vector<FormatArg> args(m_parameters.begin(), m_parameters.end());
    if (args.size() < kPlaceholders) args.resize(kPlaceholders, "");
    return fillPlaceholders(m_text, m_marker, args);
}

}  // namespace TNLib400

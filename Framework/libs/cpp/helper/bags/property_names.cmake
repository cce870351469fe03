# Turns property_names.txt into the public WP_ constants and the rows of the name table.

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS property_names.txt)
file(STRINGS property_names.txt rows REGEX "^[0-9]")

# A row "id name" becomes "id name constant". Each round replaces one dot of the constant.
list(TRANSFORM rows REPLACE "^[0-9]+ (.+)$" "\\0 WP_\\1")
while(rows MATCHES "\\.[^ ;]*(;|$)")
    list(TRANSFORM rows REPLACE "\\.([^ ]*)$" "_\\1")
endwhile()

function(kep_write_rows file head row tail)
    list(TRANSFORM rows REPLACE "^(.+) (.+) (.+)$" "${row}")
    list(JOIN rows "\n" body)
    string(REPLACE "<end>" ";" body "${body}")
    file(CONFIGURE OUTPUT ${file} CONTENT "// Generated from property_names.txt.\n${head}${body}\n${tail}" @ONLY)
endfunction()

set(header ${KEP_GENERATED_DIR}/keplibhelper/property_ids.h)
kep_write_rows(${header}
    "#pragma once\n\n#include <cstdint>\n\nnamespace Keplibhelper400 {\n\n"
    "inline constexpr std::int32_t \\3_N = \\1<end>
inline constexpr char \\3[] = \"\\2\"<end>
inline constexpr char16_t \\3_W[] = u\"\\2\"<end>
inline constexpr const char16_t* \\3_T = \\3_W<end>"
    "\n}  // namespace Keplibhelper400\n")
kep_write_rows(${KEP_GENERATED_DIR}/property_names.inc "" "{\\1, u\"\\2\"}," "")
install(FILES ${header} DESTINATION ${KEP_INSTALL_INCLUDEDIR}/keplibhelper)

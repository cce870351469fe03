#pragma once

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace test {

/// The whole content of `path`.
inline std::string contentOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// Every piece of 16 characters of a secret's lines, from each place in each line; a shorter line is a piece of its
/// own. The armour lines of a PEM text ("-----BEGIN ...") are no secret and are left out.
inline std::vector<std::string> piecesOf(const std::string& secret) {
    constexpr std::size_t kPiece = 16;
    std::vector<std::string> pieces;
    std::istringstream lines(secret);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.starts_with("-----")) continue;
        if (line.size() < kPiece) pieces.push_back(line);
        for (std::size_t at = 0; at + kPiece <= line.size(); ++at) pieces.push_back(line.substr(at, kPiece));
    }
    return pieces;
}

/// The pieces of `secret` that `text` shows.
inline std::vector<std::string> piecesShownIn(const std::string& text, const std::string& secret) {
    std::vector<std::string> shown;
    for (const std::string& piece : piecesOf(secret)) {
        if (text.find(piece) != std::string::npos) shown.push_back(piece);
    }
    return shown;
}

}  // namespace test

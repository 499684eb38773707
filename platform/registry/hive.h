#pragma once
// The current user's registry in memory: keys below HKEY_CURRENT_USER, each with its named,
// typed values. Key paths are written without the root, parts separated by '\'
// ("Software\netkestrel\TfrmMain"); the root itself is the empty path.
//
// Keys form a tree: each holds only its own name and its parent, and a hash index of
// (parent, name) finds a child, so memory and look-ups grow with the text of the paths, never
// with their depth squared.
//
// A saved hive has one line per listed key, and each line spells the key's whole path. Keys the
// program creates list every parent on the way down, as the system does; parents that a read file
// only implied stay unlisted, so a file naming one deep key is saved as one deep line again, not
// as a line per level (its depth times its length).

#include "platform/registry/reg_value.h"

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

inline constexpr std::string_view kCurrentUserRoot = "HKEY_CURRENT_USER";

// The registry's own bounds on key paths.
inline constexpr std::size_t kMaxKeyNameChars = 255;
inline constexpr std::size_t kMaxKeyDepth = 512;

struct HiveKey {
    static constexpr std::size_t kTop = static_cast<std::size_t>(-1);

    std::string name;          // its own part of the path; empty for the root
    std::size_t parent = kTop; // index in Hive::keys(), kTop right below the root
    std::size_t pathSize = 0;  // bytes of its whole path
    bool listed = true;        // written as a line of its own when the hive is saved
    RegValues values;
    bool operator==(const HiveKey&) const = default;
};

enum class Parents {
    listed,  // every key on the way down is listed
    implied, // parents created here stay unlisted; the key itself is listed
};

class Hive {
public:
    const HiveKey* findKey(std::string_view path) const;
    // The key, created with every missing parent when absent, and listed. The path must be valid.
    HiveKey& createKey(std::string_view path, Parents parents = Parents::listed);
    // In the order they were created, each parent before its children. References stay valid.
    const std::deque<HiveKey>& keys() const { return keys_; }
    std::string pathOf(const HiveKey& key) const;
    // Bytes of the listed keys' paths together: what the keys' lines take when the hive is written.
    std::size_t pathBytes() const { return pathBytes_; }
    bool operator==(const Hive& o) const { return keys_ == o.keys_; }

private:
    struct Edge {
        std::size_t parent;
        std::string foldedName;
        bool operator==(const Edge&) const = default;
    };
    struct EdgeHash {
        std::size_t operator()(const Edge& e) const;
    };

    std::size_t childIndex(std::size_t parent, std::string_view name) const;
    std::size_t addKey(std::size_t parent, std::string_view name, bool listed);
    void list(HiveKey& key);

    std::deque<HiveKey> keys_;
    std::unordered_map<Edge, std::size_t, EdgeHash> children_;
    std::size_t root_ = HiveKey::kTop; // index of the root key once it is listed
    std::size_t pathBytes_ = 0;
};

// Why a key path is unusable, or nullptr: empty parts, control characters, a part over
// kMaxKeyNameChars characters, more than kMaxKeyDepth parts.
const char* KeyPathProblem(std::string_view path);
inline bool IsValidKeyPath(std::string_view path) { return KeyPathProblem(path) == nullptr; }

// A value name: any text without control characters ("" is the key's default value).
bool IsValidValueName(std::string_view name);

// A name as registry names compare: ASCII letters in one case.
std::string FoldRegName(std::string_view name);

} // namespace platform

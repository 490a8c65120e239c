// Removal of a folder with everything below it.
#pragma once

#include <cstdint>
#include <string>

namespace inkpopup {

// Removes one folder tree for one call. A file that another program holds locked stops
// the removal of its folder and of every folder above it; everything else is deleted,
// depth first. Read-only files lose that attribute and are deleted.
class CDeleteFolder {
public:
    CDeleteFolder() = default;
    virtual ~CDeleteFolder() = default;

    // 1 when the folder no longer exists because this call removed it (or the path is
    // empty); 0 when the path is not a folder or something inside could not be removed.
    int RemoveFolder(const std::u16string& path, int32_t option);

    // How a file can be opened for exclusive use: 0 opened, 1 not found, 2 in use by
    // another program (it holds a lock on it), 3 any other error.
    static int TestExclusiveOpen(const std::u16string& file);

private:
    int RemoveTree(const std::u16string& folder);

    int32_t m_nOption = 0;                // kept for callers; it does not change the removal
    std::u16string m_csPattern = u"*.*";  // every entry of a folder
};

}  // namespace inkpopup

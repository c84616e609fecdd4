// The folders the save list reads: the save folder of the run and the folders it lists saves
// from. Set once by the start of a scenario run, read by the save list screens.
//
// Process-wide, behind one lock; any thread.
#pragma once

#include <string>
#include <vector>

namespace halvendor::save {

struct ListFolders {
    std::string save_folder;
    std::vector<std::string> sources;
    friend bool operator==(const ListFolders&, const ListFolders&) = default;
};

// Replaces the folders the save list reads.
void set_list_folders(std::string save_folder, std::vector<std::string> sources);
// A copy of them (empty until they are set).
ListFolders list_folders();

}  // namespace halvendor::save

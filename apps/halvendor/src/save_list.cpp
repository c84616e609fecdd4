// The save list's folders: one value behind one lock.
#include "save_list.hpp"

#include <mutex>

namespace halvendor::save {
namespace {

std::mutex g_list_mutex;
ListFolders g_list_folders;  // guarded by g_list_mutex

}  // namespace

void set_list_folders(std::string save_folder, std::vector<std::string> sources) {
    std::lock_guard lock(g_list_mutex);
    g_list_folders = {std::move(save_folder), std::move(sources)};
}

ListFolders list_folders() {
    std::lock_guard lock(g_list_mutex);
    return g_list_folders;
}

}  // namespace halvendor::save

// SPDX-License-Identifier: MIT
#include "platform/files/folders.h"

#include "platform/files/folder_calls.h"

#include <vector>

namespace tzl::platform
{

void makeFolder(const std::string &folder)
{
    using folder_calls::Outcome;
    const auto fail = [&](const std::string &at, const std::string &reason) -> FolderError {
        const std::string where = at == folder ? "" : "\"" + at + "\": ";
        return FolderError("Cannot create the folder \"" + folder + "\": " + where + reason);
    };
    if (folder.empty())
        throw FolderError("Cannot create a folder without a name");

    // The folders still to make, the deepest last. The walk goes up while
    // the system says the folder above is missing, and down again as each
    // is made. Once it goes down, a folder above that is missing again
    // (someone removed it meanwhile) ends the walk instead of another climb.
    std::vector<std::string> pending{folder};
    bool descending = false;
    while (!pending.empty()) {
        const std::string &path = pending.back();
        const folder_calls::MakeResult made = folder_calls::makeOne(path);
        switch (made.outcome) {
        case Outcome::Made:
            break;
        case Outcome::Exists:
            if (!folder_calls::isFolder(path))
                throw fail(path, path == folder ? "a file of that name is in the way"
                                                : "it is a file, not a folder");
            break;
        case Outcome::ParentMissing: {
            const std::string parent = folder_calls::parentOf(path);
            if (descending || parent.empty() || parent.size() >= path.size())
                throw fail(path, "the folder above it cannot be found");
            pending.push_back(parent);
            continue;
        }
        case Outcome::Failed:
            throw fail(path, made.reason);
        }
        pending.pop_back();
        descending = true;
    }
}

} // namespace tzl::platform

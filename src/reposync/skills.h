// The skills phase of a sync: copies every skill folder of the device's repository folder into
// localPath/skills and records each skill in the run's sync state.
#pragma once

#include <ostream>
#include <string>

#include "platform/error.h"
#include "platform/http.h"
#include "reposync/content_client.h"
#include "reposync/sync_state.h"
#include "settings.h"

namespace korvane {

// Prints the phase's lines to `out`; an error only for a failure that ends the run.
Status syncSkills(HttpClient& http, const Settings& settings, const RepoCoordinates& repo,
                  SyncState& state, std::ostream& out);

// Copies the files directly inside one skill folder into skillsDir/<name>. A file that cannot
// be fetched is reported on `out` and passed over; any other failure is returned.
Status syncSkill(HttpClient& http, const RepoCoordinates& repo, const std::string& name,
                 const std::string& skillsDir, std::ostream& out);

}  // namespace korvane

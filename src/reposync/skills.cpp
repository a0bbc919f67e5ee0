/*
 * Copies skill folders from the device's repository into localPath/skills and records each copied
 * skill in the sync state. syncSkills lists the skills folder, creates the local skills directory,
 * then calls syncSkill for each usable directory entry. syncSkill lists that folder, then fetches
 * and replaces each usable file in it. A listing or directory failure in syncSkills ends the
 * phase, while one skill's failure or one file's fetch failure is printed as a warning and the
 * loop goes on.
 */
#include "reposync/skills.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/timefmt.h"

namespace korvane {

namespace {

// Recorded for every synced skill, together with an empty hash.
constexpr const char* kSkillVersion = "1.0.0";

// Only entries of this kind whose name stays one component inside its folder are followed.
bool usable(const GiteaFileItem& item, std::string_view kind) {
  return item.Type == kind && isSafeComponent(item.Name);
}

}  // namespace

Status syncSkill(HttpClient& http, const RepoCoordinates& repo, const std::string& name,
                 const std::string& skillsDir, std::ostream& out) {
  const std::string skillDir = joinPath(skillsDir, name);
  // The local folder is created before listing, so a skill whose listing fails still leaves an
  // empty folder.
  if (auto s = makeDirs(skillDir, kContentDirMode); !s) return s;

  const std::string folder = "skills/" + name;
  auto body = makeGiteaRequest(http, repoURL(repo, "contents", folder), repo.token);
  if (!body) return std::unexpected(std::move(body.error()));
  auto items = parseListing(*body);
  if (!items) return std::unexpected(std::move(items.error()));

  for (const GiteaFileItem& item : *items) {
    if (!usable(item, "file")) continue;
    auto content =
        makeGiteaRequest(http, repoURL(repo, "raw", folder + "/" + item.Name), repo.token);
    if (!content) {
      out << "      Warning: Failed to fetch " << item.Name << ": " << content.error().message
          << "\n";
      continue;
    }
    auto replaced = replaceFile(joinPath(skillDir, item.Name), *content, kContentFileMode);
    // A write failure ends this skill, unlike a fetch failure, so syncSkills records no state for
    // it.
    if (!replaced) return std::unexpected(std::move(replaced.error().error));
  }
  return {};
}

Status syncSkills(HttpClient& http, const Settings& settings, const RepoCoordinates& repo,
                  SyncState& state, std::ostream& out) {
  out << "  Syncing skills...\n";

  auto body = makeGiteaRequest(http, repoURL(repo, "contents", "skills"), repo.token);
  if (!body) return failWrap("failed to list skills", std::move(body.error()));
  auto items = parseListing(*body);
  if (!items) return failWrap("failed to parse skills", std::move(items.error()));

  const std::string skillsDir = joinPath(settings.localPath, "skills");
  if (auto s = makeDirs(skillsDir, kContentDirMode); !s)
    return failWrap("failed to create skills dir", std::move(s.error()));

  for (const GiteaFileItem& item : *items) {
    if (!usable(item, "dir")) continue;
    out << "    - " << item.Name << "\n";
    if (auto s = syncSkill(http, repo, item.Name, skillsDir, out); !s) {
      out << "    Warning: " << item.Name << " failed: " << s.error().message << "\n";
      continue;
    }
    // Only a skill that synced gets an entry, and entries for skills no longer listed are left in
    // place.
    state.Skills[item.Name] = Skill{kSkillVersion, "", rfc3339Now()};
  }

  // Counts every listing entry, including plain files and skipped or failed ones.
  out << "  Skills synced: " << items->size() << "\n";
  return {};
}

}  // namespace korvane

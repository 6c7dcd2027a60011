/*
 * Works out the distinct customer folder paths that client runs may ask for, each with a text
 * saying which runs look there. The first folder to yield a path gives the entry its spelling;
 * later ones only add to its text.
 */
#include "tools/publish/CustomerPlaces.h"

#include <algorithm>

#include "update/Places.h"

namespace tolvane::publish {

std::string CollapseSlashes(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
  }
  return out;
}

std::vector<CustomerPlace> CustomerPlaces(const std::vector<std::string>& rowFolders,
                                          const std::string& companyCode) {
  std::vector<CustomerPlace> places;
  const auto add = [&](const std::string& folder, const std::string& when) {
    const std::string path = update::CustomerFolderOf(folder, companyCode);
    const auto same = std::find_if(places.begin(), places.end(), [&](const CustomerPlace& p) {
      return CollapseSlashes(p.path) == CollapseSlashes(path);
    });
    if (same == places.end()) {
      // Several rows from one folder bring the same text again, so it is added only when not yet
      // there.
      places.push_back({folder, path, when});
    } else if (same->when.find(when) == std::string::npos) {
      same->when += "; " + when;
    }
  };
  // Added first, so this folder's spelling is kept when a row's folder gives the same path with
  // other slashes.
  add(update::kServerProductFolder, "runs that fetch nothing");
  if (!rowFolders.empty()) add(rowFolders.back(), "runs that fetch everything");
  for (const std::string& folder : rowFolders)
    add(folder, "runs whose last fetch is from " + folder);
  return places;
}

}  // namespace tolvane::publish

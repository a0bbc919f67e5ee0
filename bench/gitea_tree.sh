# Builds a device repository and its Gitea-shaped listings for the sync benchmark. Sourced.
#
# Layout under $1 (the server root):
#   raw/devices/<id>/...                 the files as stored (the "raw" endpoint)
#   contents/devices/<id>/.../.listing.json   one JSON listing per folder (the "contents"
#                                        endpoint), entries shaped like Gitea's, with every
#                                        member Gitea sends, so that parsing costs what it would

# gitea_listing ROOT REL BASE: writes the listing of raw/REL as contents/REL/.listing.json.
gitea_listing() {
  local root="$1" rel="$2" base="$3"
  mkdir -p "$root/contents/$rel"
  find "$root/raw/$rel" -mindepth 1 -maxdepth 1 -printf '%y %s %f\n' | LC_ALL=C sort -k3 |
    awk -v rel="$rel" -v base="$base" '
      BEGIN { printf "[" }
      {
        type = ($1 == "d") ? "dir" : "file"; size = ($1 == "d") ? 0 : $2; name = $3
        path = rel "/" name; sha = sprintf("%040x", NR * 7919 + length(path))
        api = base "/api/v1/repos/korvane/devices"
        web = base "/korvane/devices"
        if (NR > 1) printf ","
        printf "{\"name\":\"%s\",\"path\":\"%s\",\"sha\":\"%s\",\"last_commit_sha\":\"%s\",", name, path, sha, sha
        printf "\"type\":\"%s\",\"size\":%d,\"encoding\":null,\"content\":null,\"target\":null,", type, size
        printf "\"url\":\"%s/contents/%s?ref=main\",\"html_url\":\"%s/src/branch/main/%s\",", api, path, web, path
        printf "\"git_url\":\"%s/git/%s/%s\",", api, (type == "dir" ? "trees" : "blobs"), sha
        printf "\"download_url\":%s,\"submodule_git_url\":null,", (type == "dir" ? "null" : "\"" web "/raw/branch/main/" path "\"")
        printf "\"_links\":{\"self\":\"%s/contents/%s?ref=main\",\"git\":\"%s/git/blobs/%s\",\"html\":\"%s/src/branch/main/%s\"}}", api, path, api, sha, web, path
      }
      END { printf "]" }' >"$root/contents/$rel/.listing.json"
}

# gitea_files DIR COUNT SIZE: COUNT text files of SIZE bytes (f00000.conf, ...), each different.
gitea_files() {
  local dir="$1" count="$2" size="$3"
  mkdir -p "$dir"
  { base64 -w 76 /dev/urandom || true; } | head -c $((count * size)) | (cd "$dir" && split -b "$size" -a 5 -d --additional-suffix=.conf - f)
}

# gitea_tree ROOT DEVICE N SHAPE BASE: the repository of one device with one directory app
# "bench" (config_path apps/bench) of N files of 1 KiB, and an empty skills folder.
#   SHAPE flat:   N files in the app's folder
#   SHAPE nested: 10 subfolders of N/10 files each, plus 4 files of 100 KiB at the top
gitea_tree() {
  local root="$1" dev="$2" n="$3" shape="$4" base="$5"
  local d="$root/raw/devices/$dev"
  rm -rf "$root"
  mkdir -p "$d/skills" "$d/configs/bench"
  cat >"$d/config.yaml" <<YAML
device:
  name: Bench board
apps:
  - name: bench
    type: directory
    config_path: apps/bench
    exclude: ["*.bak"]
YAML
  if [ "$shape" = flat ]; then
    gitea_files "$d/configs/bench" "$n" 1024
  else
    local i
    for i in $(seq -w 0 9); do gitea_files "$d/configs/bench/d$i" $((n / 10)) 1024; done
    gitea_files "$d/configs/bench/big" 4 102400
    mv "$d/configs/bench/big/"* "$d/configs/bench/" && rmdir "$d/configs/bench/big"
    for i in "$d"/configs/bench/f0000*.conf; do mv "$i" "${i%.conf}.big.conf"; done
  fi
  local folder
  while IFS= read -r folder; do
    gitea_listing "$root" "${folder#"$root/raw/"}" "$base"
  done < <(find "$d/skills" "$d/configs" -type d)
}

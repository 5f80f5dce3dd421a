#!/usr/bin/env bash
# Refuses an include between product folders that runs against the layers
# listed in the README's Layout section (a folder may include its own
# headers and those of lower layers only). Prints FILE:LINE for each, and
# fails when there is any.
#   scripts/check_layers.sh [SOURCE_ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$root"

# "layer folder" pairs, as the build reads them.
layers=$(sed -n 's/^- layer \([0-9][0-9]*\) `\([a-z_/]*\)\/`.*/\1 \2/p' README.md)
if [ -z "$layers" ]; then
    echo "check_layers: no layer lines in README.md" >&2
    exit 2
fi

mapfile -t folders < <(awk '{print $2}' <<<"$layers")
existing=()
for f in "${folders[@]}"; do [ -d "$f" ] && existing+=("$f"); done

status=0
while IFS= read -r hit; do
    echo "$hit"
    status=1
done < <(
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' --include='*.h' --include='*.cpp' \
        "${existing[@]}" |
    awk -v layers="$layers" '
        BEGIN {
            n = split(layers, rows, "\n")
            for (i = 1; i <= n; i++) { split(rows[i], f, " "); layer[f[2]] = f[1] + 0; names[i] = f[2] }
            count = n
        }
        # The layered folder a path lies in: the longest listed prefix.
        function folder_of(path,    i, best) {
            best = ""
            for (i = 1; i <= count; i++)
                if (index(path, names[i] "/") == 1 && length(names[i]) > length(best)) best = names[i]
            return best
        }
        {
            file = $0; sub(/:.*/, "", file)
            rest = substr($0, length(file) + 2); line = rest; sub(/:.*/, "", line)
            target = $0; sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
            from = folder_of(file)
            if (index(target, "/") == 0) next          # a header beside the file
            to = folder_of(target)
            if (to == "") {
                top = target; sub(/\/.*/, "", top)
                printf "%s:%s: includes \"%s\", which is in no layer\n", file, line, target
                next
            }
            if (to == from) next
            if (layer[to] >= layer[from])
                printf "%s:%s: %s (layer %d) includes \"%s\" from %s (layer %d)\n", file, line, from, layer[from], target, to, layer[to]
        }'
)
if [ $status -ne 0 ]; then
    echo "check_layers: includes against the layer order (README.md, Layout)" >&2
else
    echo "check_layers: ok (${#existing[@]} folders)"
fi
exit $status

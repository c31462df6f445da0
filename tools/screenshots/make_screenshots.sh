#!/bin/bash
# Rewrites the README's screenshots in docs/: the title, the high-score table and the legend from
# the attract sequence, a level in play from the first seconds of the recorded bot game, and the
# level editor, each taken by the headless runner and enlarged three times with nearest pixels.
#
#   make_screenshots.sh KORVANTIS_BINARY SAMPLE_SCORES_BINARY SOURCE_FOLDER
set -euo pipefail

binary=$1
sample_scores=$2
source=$3
docs=$source/docs
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Title and high scores as the attract sequence shows them, then a key for the legend page.
cat >"$scratch/attract.script" <<SCRIPT
3000 screenshot $scratch/title.png
12000 screenshot $scratch/high_scores.png
13000 key space
14000 screenshot $scratch/legend.png
14500 quit
SCRIPT

# The bot game's input up to the moment of the picture, a level in play.
play_ms=14000
{
    awk -v end="$play_ms" '$1 ~ /^[0-9]/ && $1 + 0 < end && $2 != "state"' \
        "$source/tests/replays/bot_game.script"
    echo "$play_ms screenshot $scratch/level.png"
    echo "$((play_ms + 500)) quit"
} >"$scratch/play.script"

# The level editor on a copy of a set of the pack, the pointer over its map.
cp "$source/levels/kammern.txt" "$scratch/kammern.txt"
cat >"$scratch/editor.script" <<SCRIPT
1500 pointer 112 122 none
2000 screenshot $scratch/editor.png
2500 quit
SCRIPT

# The runner reads and writes its score file in the folder it runs in: a scratch one with a
# sample table, never the user's.
"$sample_scores" "$scratch/vostrum.dat"
for script in attract play; do
    (cd "$scratch" && timeout 120 "$binary" --headless --script "$scratch/$script.script")
done
(cd "$scratch" && timeout 120 "$binary" --headless --script "$scratch/editor.script" --edit kammern.txt)

mkdir -p "$docs"
for picture in title level legend high_scores editor; do
    # Indexed and enlarged by whole pixels, so the file stays small and the pixels sharp.
    convert "$scratch/$picture.png" -filter point -resize 300% -strip "PNG8:$docs/$picture.png"
    echo "docs/$picture.png"
done

#!/usr/bin/env bash
# A movie of a trajectory drawn by a Slurm job array, the frames exactly those
# of one `vantrel-render --all-frames` run on one machine.
#
#   bash examples/slurm/movie.sbatch INPUT.xyz FOLDER TASKS [VANTREL-RENDER OPTIONS...]
#
# submits three steps and prints their job ids:
#   1. one job reads the whole file once and saves the view (the fit, the
#      turns, the sizes) and the index of where every frame starts: FOLDER/view.txt;
#   2. an array of TASKS jobs, each started when step 1 has succeeded, draws
#      its share of the frames into FOLDER/frame-NNNNNN.png, reading only the
#      bytes of its own frames (--view, --shard slurm);
#   3. one job, started when every task has succeeded, joins the frames into
#      FOLDER/movie.mp4 where ffmpeg is found (otherwise it says so; the frames stay).
# The options (--fit, --turn, --atom-size, --frames, --png-level...) go to the
# steps that need them. Logs: FOLDER/logs/. Settings from the environment:
#   VANTREL_RENDER   the program (vantrel-render on PATH)
#   MOVIE_CPUS       CPUs per job of steps 1 and 2 (whole nodes, --exclusive, when unset)
#   MOVIE_FPS        frames per second of the movie (25)
#   MOVIE_SBATCH     further sbatch options for every step, e.g. "--partition=short"
# INPUT and FOLDER must lie on a file system every node sees.
set -euo pipefail

render=${VANTREL_RENDER:-vantrel-render}

# Inside a job: the step named by the first argument.
if [ "${1:-}" = --step ]; then
  step=$2 input=$3 folder=$4
  shift 4
  case "$step" in
    view)
      # Only the options that fix the view: a frame range or a picture format
      # is the drawing tasks' concern.
      view_options=()
      while (($#)); do
        case "$1" in
          --frames | --png-level | --format | --bpp) shift 2 ;;
          --frames=* | --png-level=* | --format=* | --bpp=* | --transparent) shift ;;
          *) view_options+=("$1"); shift ;;
        esac
      done
      exec "$render" --all-frames --stats --save-view "$folder/view.txt" "${view_options[@]}" -- "$input"
      ;;
    draw)
      # The view gives every setting; only the frames and the format remain.
      draw_options=()
      while (($#)); do
        case "$1" in
          --frames | --png-level | --format | --bpp) draw_options+=("$1" "$2"); shift 2 ;;
          --frames=* | --png-level=* | --format=* | --bpp=* | --transparent) draw_options+=("$1"); shift ;;
          --turn | --atom-size | --colors | --scale | --width | --height | --drawing) shift 2 ;;
          *) shift ;;
        esac
      done
      exec "$render" --all-frames --stats --view "$folder/view.txt" --shard slurm "${draw_options[@]}" \
        -- "$input" "$folder/frame-%06d.png"
      ;;
    join)
      if ! command -v ffmpeg >/dev/null; then
        echo "movie.sbatch: no ffmpeg on $(hostname): the frames are in $folder, not joined" >&2
        exit 0
      fi
      # A glob, since --frames may leave gaps in the numbers.
      exec ffmpeg -nostdin -loglevel error -y -framerate "${MOVIE_FPS:-25}" -pattern_type glob \
        -i "$folder/frame-*.png" -c:v libx264 -pix_fmt yuv420p -vf "pad=ceil(iw/2)*2:ceil(ih/2)*2" \
        "$folder/movie.mp4"
      ;;
    *)
      echo "movie.sbatch: unknown step '$step'" >&2
      exit 2
      ;;
  esac
fi

if (($# < 3)) || ! [[ "$3" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: bash $0 INPUT.xyz FOLDER TASKS [VANTREL-RENDER OPTIONS...]" >&2
  exit 2
fi
input=$(realpath -- "$1") folder=$2 tasks=$3
shift 3
mkdir -p -- "$folder/logs"
folder=$(realpath -- "$folder")
script=$(realpath -- "$0")

# shellcheck disable=SC2206 # MOVIE_SBATCH holds several options on purpose
common=(--parsable --export=ALL ${MOVIE_SBATCH:-})
if [ -n "${MOVIE_CPUS:-}" ]; then
  draw_resources=(--cpus-per-task="$MOVIE_CPUS")
else
  draw_resources=(--exclusive)
fi

view=$(sbatch "${common[@]}" --job-name=movie-view --output="$folder/logs/view.log" \
  "${draw_resources[@]}" "$script" --step view "$input" "$folder" "$@")
draw=$(sbatch "${common[@]}" --job-name=movie-draw --output="$folder/logs/draw-%a.log" \
  --array=0-$((tasks - 1)) --dependency=afterok:"$view" "${draw_resources[@]}" \
  "$script" --step draw "$input" "$folder" "$@")
join=$(sbatch "${common[@]}" --job-name=movie-join --output="$folder/logs/join.log" \
  --dependency=afterok:"$draw" "$script" --step join "$input" "$folder")
echo "view $view draw $draw join $join"

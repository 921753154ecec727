#!/usr/bin/env bash
# The formatting of the C and C++ sources (clang-format-14, the root
# .clang-format) and the shell scripts (shellcheck): any finding fails.
#   scripts/lint.sh          check, as CI does
#   scripts/lint.sh --fix    reformat the C and C++ sources in place
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang-format-14 shellcheck git
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
mapfile -t scripts < <(git ls-files '*.sh' '*.bash-completion' .ci/run)
if [ "${1:-}" = --fix ]; then
    clang-format-14 -i "${sources[@]}"
    exit 0
fi
clang-format-14 --dry-run --Werror "${sources[@]}"
shellcheck "${scripts[@]}"
echo "lint: ${#sources[@]} C/C++ sources formatted, ${#scripts[@]} shell scripts clean"

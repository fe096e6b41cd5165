#!/usr/bin/env bash
# Fails when a C++ file is not as clang-format writes it, or a file of the page not as Prettier
# writes it. Fix with: clang-format -i FILE..., and (cd ui && npm run format).
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
git ls-files -z '*.cpp' '*.hpp' '*.h' '*.c' | xargs -0 clang-format --dry-run -Werror || status=1
(cd ui && npx --no -- prettier --check --log-level warn .) || status=1
exit "$status"

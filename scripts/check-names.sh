#!/usr/bin/env bash
# Fails when a class member's name does not start with m_ and one of the type prefixes STYLE.md
# lists (n numbers, b flags, str texts, p pointers, h handles, vec/map/set containers, fn callables,
# dur durations, tp time points, mtx locks, cv condition variables), or e for a value of an
# enumeration as the code writes it everywhere (eKind, m_eState), followed by a capital or a
# digit. A few members hold an object no prefix describes; they are allowed by name below, each
# with the reason, so a new one has to be argued here rather than slip in. Then check_fields.py
# holds the fields of plain structs to the prefix their declared type asks for (nCount, strName,
# pText for a C string, vecRows, optLimit for an optional, eKind for an enumeration). Reads the
# tracked .h, .c and .cpp files only, no build needed.
#   check-names.sh [ROOT] [FOLDER...]    (folders relative to ROOT; all tracked files when none)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
shift || true

prefixes='n|b|str|p|h|vec|map|set|fn|dur|tp|mtx|cv|e'

# Members no prefix of the table fits. One line each: the name, then why.
allowed=(
  # A public member of the settings store that app/, http/ and the fuzz targets read by name.
  "m_TokenList      CXmlCfg's token list, public API used across the folders"
  # Objects of the project's own types that are neither handles nor containers.
  "m_frame          NewSolFrame being read, a plain struct"
  "m_frameAction    FrameFaultAction, a plain struct the fault hook fills"
  "m_journal        CServerJournal, a bounded event log with its own lock"
  "m_plan           a fault or load plan (a value or a reference), a plain struct"
  "m_random         CFaultRandom, a seeded random engine"
  "m_selection      FaultSelection, a plain struct of what a fault touches"
  "m_cameras        CameraRange, a first..last pair, not a container"
  "m_sources        AddressRange, a first..last pair, not a container"
  "m_request        AlarmRequest, a plain struct"
  "m_steadyClock    CSteadyLoadClock, a clock object"
  "m_latency        CLatencyHistogram, a histogram object"
  "m_lateness       CLatencyHistogram, a histogram object"
  "m_exchangeTime   CLatencyHistogram, a histogram object"
  "m_fields         CYamlFields reference, a reader object"
  "m_options        ScenarioRunOptions, a plain struct of options"
  "m_app            CLI11 App reference, a parser object"
  "m_root           CLI11 App, the root parser object"
  "m_bells          CNewSolRange reference, a first..last range"
  "m_runner         CScenarioRunner reference, a runner object"
  "m_count          BurstCount, a plain struct of counts (benchmark)"
  "m_rcLogList      QRect, the log list's place in the window's template"
  "m_flow           ClientFlow reference, the captured flow being replayed"
  "m_settings       ReplaySettings or CaptureSettings, a plain struct of settings"
  "m_eventTlsConfig TlsClientConfig, a plain struct of TLS settings"
  "m_reader         CHttpMessageReader, a reader object that gathers a message"
  "m_keys           nlohmann::json, a bell's keys as the API was given them"
  "m_definition     BellDefinition, a plain struct read from those keys"
  # Test fixtures: objects that own no handle and are not containers.
  "m_answers        FakeVmsAnswers, a plain struct of scripted answers"
  "m_log            CRecordingLog, a log target that records lines"
  "m_dir            CTempDir, a folder removed on destruction"
  "m_folder         CTempDir, a folder removed on destruction"
  "m_trusted        TestCertificate, a pair of file names"
  "m_wrongName      TestCertificate, a pair of file names"
  "m_expired        TestCertificate, a pair of file names"
  "m_selfSigned     TestCertificate, a pair of file names"
  "m_release        CGate, a one-shot gate (lock, condition and flag together)"
  "m_saved          struct rlimit, a pair of limits saved for restoring"
)

declare -A allow
for entry in "${allowed[@]}"; do allow[${entry%% *}]=1; done

cd "$root"
if (( $# > 0 )); then
  mapfile -t files < <(git ls-files -- "$@" | grep -E '\.(h|c|cpp)$' || true)
else
  mapfile -t files < <(git ls-files | grep -E '\.(h|c|cpp)$' || true)
fi
(( ${#files[@]} > 0 )) || { echo "check-names: no tracked source files"; exit 0; }

problems=0
while IFS= read -r hit; do
  name=${hit##*:}
  [[ -n "${allow[$name]:-}" ]] && continue
  [[ "$name" =~ ^m_($prefixes)[A-Z0-9] ]] && continue
  echo "$hit: member without a type prefix" >&2
  problems=$((problems + 1))
done < <(grep -noE '\bm_[A-Za-z0-9_]+' "${files[@]}" | awk -F: '!seen[$1 FS $3]++')

if (( problems > 0 )); then
  echo "check-names: $problems member name(s) without a prefix of: ${prefixes//|/ }" >&2
fi
python3 "$root/scripts/check_fields.py" "$root" "${files[@]}" || problems=$((problems + 1))
(( problems == 0 )) || exit 1
echo "check-names: every m_ member has a type prefix (${#allowed[@]} allowed by name), every struct field the prefix of its type"

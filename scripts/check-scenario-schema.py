#!/usr/bin/env python3
"""Checks scenario files against packaging/scenario.schema.json (JSON Schema draft 2020-12).

    check-scenario-schema.py [--schema FILE] FILE...

Prints "FILE: PATH: message" for each file the schema refuses and exits 1 when any was refused,
0 when all are valid, 2 when a file is not YAML at all. YAML is read as an editor's language
server reads it (anchors, aliases and merge keys resolved).
"""
import argparse
import json
import os
import sys

try:
    import jsonschema
    import yaml
except ImportError as missing:
    print(f"check-scenario-schema: {missing} (install python3-jsonschema and python3-yaml)", file=sys.stderr)
    sys.exit(2)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--schema", default=os.path.join(here, "..", "packaging", "scenario.schema.json"))
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    with open(args.schema, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    status = 0
    for path in args.files:
        try:
            with open(path, encoding="utf-8") as f:
                document = yaml.safe_load(f)
        except (OSError, yaml.YAMLError) as error:
            print(f"{path}: not YAML: {error}")
            return 2
        errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
        for error in errors:
            where = "/".join(str(p) for p in error.absolute_path) or "(top)"
            print(f"{path}: {where}: {error.message}")
        if errors:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())

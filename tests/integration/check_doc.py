"""Reads standard input as the output of `check --format json`: exactly one JSON document (nothing
before or after it but white space), valid against the schema given as the first argument
(JSON Schema 2020-12). Prints every violation and exits 1 when there is one.
    python3 check_doc.py docs/check.schema.json < out.json
"""
import json
import sys

import jsonschema


def main():
    schema = json.load(open(sys.argv[1], encoding="utf-8"))
    text = sys.stdin.read()
    try:
        doc = json.loads(text)
    except json.JSONDecodeError as e:
        print(f"not one JSON document: {e}")
        return 1
    validator = jsonschema.Draft202012Validator(schema)
    errors = sorted(validator.iter_errors(doc), key=lambda e: list(e.absolute_path))
    for e in errors[:20]:
        where = "/".join(str(p) for p in e.absolute_path) or "(top)"
        print(f"{where}: {e.message[:300]}")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())

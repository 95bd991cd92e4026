"""make_ttc.py OUT FONT...: writes a TrueType collection of the fonts, in order."""
import sys

from fontTools.ttLib import TTCollection, TTFont


def main() -> int:
    if len(sys.argv) < 3:
        print("usage: make_ttc.py OUT FONT...", file=sys.stderr)
        return 1
    collection = TTCollection()
    collection.fonts = [TTFont(path, lazy=True) for path in sys.argv[2:]]
    collection.save(sys.argv[1], shareTables=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Save-file chooser of the dashboard's file-dialog route.

    save_dialog.py TITLE SUGGESTED_NAME DEFAULT_EXTENSION

Prints the chosen file's full path, or CANCELLED. The dashboard runs on a server without a
desktop, so there is nobody to choose: it always answers CANCELLED (exit code 0), and the
route answers as for a cancelled dialog.
"""
import sys


def main(argv):
    del argv  # title, suggested name and extension would configure the dialog
    print("CANCELLED")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

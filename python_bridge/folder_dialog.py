#!/usr/bin/python3
"""Folder chooser of the dashboard's file-dialog route.

    folder_dialog.py TITLE

Prints the chosen folder's full path, or CANCELLED. The dashboard runs on a server without
a desktop, so there is nobody to choose: it always answers CANCELLED (exit code 0), and the
route answers as for a cancelled dialog.
"""
import sys


def main(argv):
    del argv  # the title would label the dialog
    print("CANCELLED")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""The loop a lab's own script would run with pyserial: one read-block request per block, the
reply read whole, the block's data appended to a file. No CRC check, no retry, no hash, no receipt.

Usage: pyserial_loop.py PORT REQUESTS FRAME_LENGTH REPLY_LENGTH DATA_OFFSET DATA_LENGTH OUT
REQUESTS holds the request frames one after the other, FRAME_LENGTH bytes each."""

import sys

import serial


def main(argv):
    port, requests_path, out_path = argv[1], argv[2], argv[7]
    frame_length, reply_length, data_offset, data_length = (int(a) for a in argv[3:7])
    with open(requests_path, "rb") as requests:
        frames = requests.read()
    # A generous timeout: on a busy machine a reply can be late without anything being wrong.
    with serial.Serial(port, 115200, timeout=10) as link, open(out_path, "wb") as out:
        for at in range(0, len(frames), frame_length):
            link.write(frames[at : at + frame_length])
            reply = link.read(reply_length)
            if len(reply) != reply_length:
                print(f"block {at // frame_length + 1}: {len(reply)} of {reply_length} bytes",
                      file=sys.stderr)
                return 1
            out.write(reply[data_offset : data_offset + data_length])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

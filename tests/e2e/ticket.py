#!/usr/bin/python3
"""Today's launch ticket, by the rule the main client applies: yyyymmdd as a number."""
import time

t = time.localtime()
print(t.tm_year * 10000 + t.tm_mon * 100 + t.tm_mday)

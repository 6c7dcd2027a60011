"""run-bench's sections, one module each, over common.py (the figures' shared
helpers) and the stage of winenv.py. Each section module has run(bench), which
measures and prints; the order and the command line are run-bench's."""

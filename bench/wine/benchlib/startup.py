"""startup: an up-to-date run (a 2-line list of SPATH and CPATH, nothing to fetch,
customer folder present, version file not newer): from the process's start to the
main client's entry (LaunchStamp.exe installed as Halvenor.exe notes the moment it
starts) and to Tolvane.exe's exit, median of --runs, against LaunchStamp.exe started
on its own (start to entry, start to exit). With Wine's desktop process held up
throughout (as Windows' shell always is), and --cold-runs more with no desktop up,
where the window's creation starts it. Beside them the protocol's own time: the
same conversation by a native client (conversation.py)."""
from .common import TWO_LINES, median, ms, spread
from .conversation import Conversation


def run(bench):
    stage, args = bench.stage, bench.args
    stage.publish_list(TWO_LINES)
    stage.hold_desktop(True)
    # Warm-up: the prefix's first starts, and the logo fetched once for today.
    for _ in range(2):
        stage.run_tolvane(args.limit)
        stage.run_bare()
    tolvane, bare = [], []
    for _ in range(args.runs):
        tolvane.append(stage.run_tolvane(args.limit))
        bare.append(stage.run_bare())
    bench.two_line_runs = tolvane
    cold = []
    if args.cold_runs:
        for _ in range(args.cold_runs):
            stage.hold_desktop(False)
            cold.append(stage.run_tolvane(args.limit))
        stage.hold_desktop(True)

    print()
    print("== up-to-date run (2-line list, nothing to fetch), start of the process to ...")
    print(f"   medians of {args.runs} runs (range)      main client's entry    exit"
          "                 cpu")
    _row("Tolvane.exe, desktop up", tolvane)
    if cold:
        _row(f"Tolvane.exe, no desktop ({len(cold)})", cold)
    _row("LaunchStamp.exe alone", bare)
    conversation = Conversation(stage.address)
    protocol = median([conversation.time() for _ in range(args.runs)])
    launched = median([r.created for r in tolvane])
    t, b = median([r.launch for r in tolvane]), median([r.launch for r in bare])
    print(f"   Tolvane.exe, start to the launch (the main client's process created):"
          f" {ms(launched)}")
    print(f"   the protocol's own time (the same conversation, native client): {ms(protocol)}")
    if launched is not None and b is not None:
        goal = b + 0.1 + protocol + 0.15
        print(f"   goal: start to the launch <= bare start {ms(b)} + timer 100 ms + protocol"
              f" {ms(protocol)} + 150 ms = {ms(goal)}:"
              f" {'met' if launched <= goal else 'not met'} (by {ms(abs(goal - launched))})")
    if t is not None and b is not None:
        print("   Tolvane.exe to the main client's entry minus a bare program's start to entry:"
              f" {ms(t - b)}")
    missing = sum(1 for r in tolvane + cold if r.launch is None)
    if missing:
        print(f"   ({missing} run(s) launched no main client)")


def _row(label, runs):
    launch = [r.launch for r in runs]
    exits = [r.exit for r in runs]
    cpu = median([r.cpu for r in runs])
    print(f"   {label:<32} {ms(median(launch))} ({spread(launch):>11})"
          f" {ms(median(exits))} ({spread(exits):>11})  {cpu * 1000:5.0f} ms")

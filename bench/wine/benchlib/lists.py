"""list: lists of --lines SPATH/CPATH lines (nothing to fetch) against the 2-line
list (the startup section's runs when it ran first): total to the launch,
microseconds a line, and peak memory."""
import winenv

from .common import TWO_LINES, cpu, median, mib, ms


def list_text(lines):
    """SPATH and CPATH lines in turn, CR LF: nothing to fetch, nothing to change."""
    pair = b"SPATH /Tessaline/data/\r\nCPATH C:\\Ombrix\\Tessaline\\data\\\r\n"
    text = pair * (lines // 2)
    if lines % 2:
        text += pair.split(b"\r\n")[0] + b"\r\n"
    return text


def run(bench):
    stage, args = bench.stage, bench.args
    stage.hold_desktop(True)
    base = bench.two_line_runs
    if not base:
        stage.publish_list(TWO_LINES)
        stage.run_tolvane(args.limit)  # the logo, once for today
        base = [stage.run_tolvane(args.limit) for _ in range(3)]
    base_t = median([r.launch for r in base])
    rows = []
    for lines in args.lines:
        size = stage.publish_list(list_text(lines))
        result = stage.run_tolvane(args.limit)
        rows.append((lines, size, result))

    print()
    print("== upgrade list of SPATH/CPATH lines only (nothing to fetch), desktop up")
    print("   lines       list size     start to launch   per line (over the 2-line run)"
          "   peak memory (sampled)")
    print(f"   {2:>9}   {len(TWO_LINES):>9} B    {ms(base_t)}"
          f"         -                          {mib(median([r.maxrss_kib for r in base]))}"
          f" ({mib(median([r.hwm_kib for r in base]))})")
    for lines, size, result in rows:
        if result.stopped:
            total = f" > {args.limit:.0f} s  "
            per = f"> {args.limit / lines * 1e6:.0f} us"
            memory = f"{mib(result.hwm_kib)} so far (stopped)"
        else:
            end = result.launch if result.launch is not None else result.exit
            total = ms(end) + "  "
            per = f"{(end - base_t) / lines * 1e6:8.1f} us" if base_t is not None else "-"
            memory = f"{mib(result.maxrss_kib)} ({mib(result.hwm_kib)})"
        print(f"   {lines:>9}   {size / winenv.MIB:7.1f} MiB   {total}      {per:<27}"
              f"  {memory}")
    for lines, _, result in rows:
        print(f"   cpu of the {lines}-line run: {cpu([result])}")

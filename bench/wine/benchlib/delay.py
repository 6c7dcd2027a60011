"""delay: an up-to-date run by the FTP build and by the web build, in turns, at
each of --delays milliseconds of added round trip: vsftpd and nginx move to
127.0.61.1 and 127.0.61.2, and relays of the bench's own
(bench/update/delay-relay.py --handshake) take 127.0.60.1:21 and 127.0.60.2:8443,
holding each chunk half the delay in each direction and a new connection's first
bytes as long as TCP's handshake would (this kernel has no netem; nothing shared is
touched). Protocol time: from the run's first connection (the relay's accept) to
the main client's process created. Also the round trips the delay shows ((protocol
time - protocol time at 0 ms) / delay) and the FTP commands, HTTPS requests,
connections and TLS handshakes counted from the servers' logs."""
from .common import TWO_LINES, median, ms
from . import turns


def run(bench):
    """An up-to-date run by the FTP build and by the web build (and the
    --web-before build), in turns, with the servers behind relays that add each
    of --delays of round trip."""
    stage, args = bench.stage, bench.args
    if not stage.web_program.is_file():
        print("\n== round-trip delay: the web build is missing (leave out --no-build)")
        return
    stage.start_web()
    stage.hold_desktop(True)
    stage.publish_list(TWO_LINES)
    kinds = turns.kinds(bench)
    rows = []
    stage.move_behind_relays(True)
    try:
        for delay_ms in args.delays:
            stage.start_relays(delay_ms)
            for kind in kinds:
                turns.run(bench, kind)  # warm-up; the logo once for today
            launch = {kind: [] for kind in kinds}
            protocol = {kind: [] for kind in kinds}
            sent = {}
            for _ in range(args.delay_runs):
                for kind in kinds:
                    marks = stage.server_log_mark(), stage.web_log_mark()
                    result = turns.run(bench, kind)
                    accepts = [t - result.start_wall for t in stage.relay_accepts()
                               if t >= result.start_wall]
                    launch[kind].append(result.created)
                    if result.created is not None and accepts:
                        protocol[kind].append(result.created - accepts[0])
                    sent[kind] = turns.sent(bench, kind, marks)
            rows.append((delay_ms, launch, protocol, sent))
            stage.stop_relays()
    finally:
        stage.move_behind_relays(False)

    titles = {"ftp": "FTP", "web": "HTTPS", "before": "HTTPS, --web-before build"}
    print()
    print("== round-trip delay: an up-to-date run over FTP and over HTTPS, in turns, median of"
          f" {args.delay_runs}")
    print("   protocol: from the run's first connection (the relay's accept) to the main"
          " client's process created")
    for kind in kinds:
        print(f"   {titles[kind]}")
        if kind == "ftp":
            print("     delay    to the launch   protocol   control connections   commands")
        else:
            print("     delay    to the launch   protocol   requests  connections  full TLS"
                  "   protocol / FTP's")
        for delay_ms, launch, protocol, sent in rows:
            line = (f"   {delay_ms:5d} ms  {ms(median(launch[kind]))}      "
                    f"{ms(median(protocol[kind]))}")
            if kind == "ftp":
                connections, commands = sent[kind]
                line += f"   {connections:10d}            {commands:5d}"
            else:
                requests, connections, handshakes, _ = sent[kind]
                ftp_p, own = median(protocol["ftp"]), median(protocol[kind])
                ratio = f"{own / ftp_p:.2f}" if ftp_p and own is not None else "-"
                line += (f"   {requests:6d}    {connections:6d}       {handshakes:5d}"
                         f"      {ratio}")
            print(line)
    tls = sorted({v for kind in kinds[1:] for _, _, _, sent in rows for v in sent[kind][3]})
    print(f"   (TLS: {', '.join(tls)})")
    base = {kind: median(rows[0][2][kind]) for kind in kinds} if rows[0][0] == 0 else {}
    for delay_ms, _, protocol, _ in rows:
        if delay_ms and base:
            trips = [f"{titles[kind]} {(median(protocol[kind]) - base[kind]) / (delay_ms / 1000.0):.1f}"
                     for kind in kinds
                     if median(protocol[kind]) is not None and base.get(kind) is not None]
            print(f"   round trips the delay shows at {delay_ms} ms ((protocol - protocol at"
                  f" 0 ms) / delay): {', '.join(trips)}")
    last_ms, _, protocol, _ = rows[-1]
    ftp_p, web_p = median(protocol["ftp"]), median(protocol["web"])
    if ftp_p and web_p is not None:
        print(f"   goal: at {last_ms} ms the HTTPS protocol time <= 1/3 of FTP's:"
              f" {web_p / ftp_p:.2f}, {'met' if web_p * 3 <= ftp_p else 'not met'}")

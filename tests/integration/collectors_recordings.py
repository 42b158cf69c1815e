# Checks what the collectors read from every recording: collectors_recordings.py DATA OUT TABLE,
# DATA the recordings, OUT the collectors' outputs by recording, TABLE the expected counters (lines
# of recording|definition|count).
import json, os, re, sys
data, outdir, table = sys.argv[1], sys.argv[2], sys.argv[3]
TYPES = ("other unknown toner wasteToner ink inkCartridge inkRibbon wasteInk opc developer fuserOil "
         "solidWax ribbonWax wasteWax fuser coronaWire fuserOilWick cleanerUnit fuserCleaningPad "
         "transferUnit tonerCartridge fuserOiler water wasteWater glueWaterAdditive wastePaper "
         "bindingSupply bandingSupply stitchingWire shrinkWrap paperWrap staples inserts covers").split()
BITS = ("lowPaper noPaper lowToner noToner doorOpen jammed offline serviceRequested inputTrayMissing "
        "outputTrayMissing markerSupplyMissing outputNearFull outputFull inputTrayEmpty "
        "overduePreventMaint").split()
counters = {l.split('|')[0]: l.split('|')[1:] for l in table.split() if l}
failed = 0

def load(path):
    m = {}
    for line in open(path, encoding='latin-1'):
        o, t, v = line.rstrip('\n').split('|', 2)
        m[tuple(int(x) for x in o.split('.'))] = (t, v)
    return m
def raw(tv):
    t, v = tv
    return bytes.fromhex(v) if t == '4x' else v.encode('latin-1')
def column(m, prefix):
    p = tuple(int(x) for x in prefix.split('.'))
    return [m[k] for k in sorted(m) if k[:len(p)] == p and len(k) > len(p)]
def number(tv, words):
    if tv is None: return 'unknown'
    t, v = tv
    if t == '2': return words.get(int(v), 'unknown')
    if t in ('4', '4x') and len(raw(tv)) == 2: return words.get(int.from_bytes(raw(tv), 'big'), 'unknown')
    return 'unknown'
def printable(b):
    return ''.join(chr(c) for c in b if 0x20 <= c <= 0x7e)

for name in sorted(f[:-8] for f in os.listdir(data) if f.endswith('.snmprec')):
    m = load(os.path.join(data, name + '.snmprec'))
    got = {c: open(os.path.join(outdir, f'{name}.{c}')).read().strip() for c in ('status', 'toner', 'counters')}
    problems = []
    # status
    g = lambda o: m.get(tuple(int(x) for x in o.split('.')))
    descr = b''.join(raw(g(o)) for o in ('1.3.6.1.2.1.1.1.0', '1.3.6.1.2.1.25.3.2.1.3.1') if g(o))
    low = descr.decode('latin-1').lower()
    swap = 'samsung' in low and any(x in low for x in ('scx-6x55x', 'scx-6x45', 'scx-5835_5935x'))
    es = raw(g('1.3.6.1.2.1.25.3.5.1.2.1')) if g('1.3.6.1.2.1.25.3.5.1.2.1') else b''
    o1, o2 = (es[0] if es else 0), (es[1] if len(es) > 1 else 0)
    if swap: o1, o2 = o2, o1
    bits = (o1 << 8) | o2
    want = {'deviceStatus': number(g('1.3.6.1.2.1.25.3.2.1.5.1'), {1: 'unknown', 2: 'running', 3: 'warning', 4: 'testing', 5: 'down'}),
            'printerStatus': number(g('1.3.6.1.2.1.25.3.5.1.1.1'), {1: 'other', 2: 'unknown', 3: 'idle', 4: 'printing', 5: 'warmup'}),
            'printerErrorState': sorted(BITS[i] for i in range(15) if bits & (0x8000 >> i))}
    try:
        st = json.loads(got['status'])
        if st['MibData'] != want: problems.append(f"status {st['MibData']} != {want}")
    except ValueError:
        problems.append('status: ' + got['status'])
    # supplies
    defname, total = counters.get(name, ['?', '?'])
    types, desc, cap, lvl = (column(m, '1.3.6.1.2.1.43.11.1.1.' + c) for c in ('5', '6', '8', '9'))
    # The rows are those of the longest of the four columns (two recordings have no type column).
    rows = max(len(types), len(desc), len(cap), len(lvl))
    if defname == '-':
        if got['toner'] != 'error(error probing device: there was no suitable definition)':
            problems.append('toner: ' + got['toner'])
    elif not rows:
        # Without a supplies table every sample fails; the check ends with its deadline and why.
        if not re.fullmatch(r'error\(no supplies table: .*: context deadline exceeded\)', got['toner']):
            problems.append('toner without a supplies table: ' + got['toner'])
    else:
        cidx = column(m, '1.3.6.1.2.1.43.11.1.1.3')
        words = [re.search(r'(?i)\b(?:black|cyan|magenta|yellow|red|other)\b', raw(w).decode('latin-1'))
                 for w in column(m, '1.3.6.1.2.1.43.12.1.1.4')]
        want = []
        for i in range(rows):
            t = int(types[i][1]) if i < len(types) else 0
            ci = int(cidx[i][1]) if i < len(cidx) else 0
            colour = 'other'
            if words and 1 <= ci <= len(words):
                colour = words[ci - 1].group(0).lower() if words[ci - 1] else ''
            s = {'type': TYPES[t - 1] if 1 <= t <= 34 else '', 'colorant': colour,
                 'description': printable(raw(desc[i])) if i < len(desc) else '',
                 'capacity': int(cap[i][1]) if i < len(cap) else -2,
                 'level': int(lvl[i][1]) if i < len(lvl) else -4}
            if defname in ('device_def_hp', 'device_def_hpm277'):
                d = s['description']
                p = re.search(r'\s+(110V-\w+,\s+220V-\w+)[^ -~]*$', d) or re.search(r'(\w+)[^ -~]*$', d)
                if p: s['partNo'] = p.group(1)
            want.append(s)
        try:
            sup = json.loads(got['toner'])['Supplies']
            keys = ('type', 'colorant', 'description', 'capacity', 'level', 'partNo')
            trimmed = [{k: v for k, v in x.items() if k in keys} for x in sup]
            if trimmed != want: problems.append(f'supplies {trimmed} != {want}')
        except ValueError:
            problems.append('toner: ' + got['toner'])
    # counters
    if defname == '-':
        if got['counters'] != 'error(error probing device: There was no suitable definition)':
            problems.append('counters: ' + got['counters'])
    elif total == 'none':
        if not re.fullmatch(r'error\(no page counter: the device sent none of the counter objects of '
                            + defname + r' and no prtMarkerLifeCount: context deadline exceeded\)', got['counters']):
            problems.append('counters without any counter: ' + got['counters'])
    else:
        try:
            c = json.loads(got['counters'])['Counters']
            if c['totalOutput']['total'] != int(total): problems.append(f"total {c['totalOutput']['total']} != {total}")
            if [k for k in c] != ['totalOutput', 'print', 'copy', 'scan', 'faxSent', 'vendor']:
                problems.append(f'counter groups {list(c)}')
        except ValueError:
            problems.append('counters: ' + got['counters'])
    if name not in counters: problems.append('no row in the counter table')
    if problems:
        failed += 1
        print(f'FAIL {name}'); [print('  ' + p[:1500]) for p in problems]
    else:
        print(f'PASS {name}: {len(types)} supplies')
sys.exit(1 if failed else 0)

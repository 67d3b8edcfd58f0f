"""Tests of the Python module against itself and against the command-line
tool (VORNA_CLI, set by CTest; the tests that need it are skipped without)."""

import os
import signal
import subprocess
import sys
import threading
import time

import networkx as nx
import pytest

import vorna

CLI = os.environ.get("VORNA_CLI")
needs_cli = pytest.mark.skipif(not CLI, reason="VORNA_CLI (the vorna executable) not set")

# Two small networks: a 7-vertex network 1 and a relabelled, noisier copy with
# two more vertices. Edge lists in file order, so that the first appearance of
# a name fixes its vertex number as in the edge-list reader.
EDGES1 = [("a", "b"), ("b", "c"), ("c", "a"), ("c", "d"), ("d", "e"), ("e", "f"), ("f", "d"), ("f", "g"),
          ("g", "a")]
EDGES2 = [("B", "A"), ("C", "B"), ("A", "C"), ("D", "C"), ("E", "D"), ("F", "E"), ("D", "F"), ("G", "F"),
          ("A", "G"), ("H", "A"), ("I", "H"), ("E", "I")]


def graph(edges):
    g = nx.Graph()
    g.add_edges_from(edges)
    return g


def write_edges(path, edges):
    path.write_text("".join(f"{u} {v}\n" for u, v in edges))
    return path


def cli(*args):
    return subprocess.run([CLI, *map(str, args)], check=True, capture_output=True, text=True).stdout


def scored_record(output):
    """The statistics record `vorna score` prints after its load reports."""
    return output[output.index("generation -1\n"):]


def record(stats):
    """The statistics as `vorna score` prints them (%f, six decimals)."""
    return (f"score {stats.score:f}\nnode_score {stats.node_score:f}\nEC_score {stats.ec:f}\n"
            f"ICS_score {stats.ics:f}\nS3_score {stats.s3:f}\nnode_correctness {stats.node_correctness:f}\n")


@pytest.fixture
def pair_files(tmp_path):
    return write_edges(tmp_path / "net1.txt", EDGES1), write_edges(tmp_path / "net2.txt", EDGES2)


@needs_cli
@pytest.mark.parametrize("measure", ["EC", "ICS", "S3"])
def test_align_gives_an_injective_map_scored_as_the_tool_scores_it(tmp_path, pair_files, measure):
    g1, g2 = graph(EDGES1), graph(EDGES2)
    result = vorna.align(g1, g2, measure=measure, population=40, generations=30, seed=7, threads=2)

    assert set(result.mapping) == set(g1.nodes)
    assert set(result.mapping.values()) <= set(g2.nodes)
    assert len(set(result.mapping.values())) == len(result.mapping)
    assert result.generations == 30 and not result.stopped
    assert vorna.score(g1, g2, result.mapping, measure=measure) == result.statistics

    alignment = tmp_path / "alignment.txt"
    alignment.write_text("".join(f"{u} {v}\n" for u, v in result.mapping.items()))
    printed = cli("score", *pair_files, alignment, "--measure", measure)
    assert scored_record(printed) == "generation -1\n" + record(result.statistics) + "\n"
    vertices, edges = result.statistics.lccs
    assert f"lccs_vertices {vertices}\nlccs_edges {edges}\n" in printed
    assert 0 < edges <= result.statistics.conserved_edges


@needs_cli
@pytest.mark.parametrize("threads", [1, 3])
def test_seeded_align_finds_the_alignment_of_the_seeded_tool_run(tmp_path, pair_files, threads):
    net1, net2 = pair_files
    cli("align", "--network1", net1, "--network2", net2, "-o", tmp_path, "-n", "run", "--population", 30,
        "--generations", 20, "--threads", threads, "--seed", 11)
    expected = dict(line.split() for line in (tmp_path / "run_final_alignment.txt").read_text().splitlines())

    # The same networks as networkx graphs read from the files, as paths, and
    # as plain name pairs: one numbering, one result.
    for g1, g2 in [(nx.read_edgelist(net1), nx.read_edgelist(net2)), (net1, net2), (EDGES1, EDGES2)]:
        result = vorna.align(g1, g2, population=30, generations=20, threads=threads, seed=11)
        assert result.mapping == expected


@needs_cli
def test_move_budget_search_repeats_the_seeded_tool_run_and_timed_search_scores_right(tmp_path, pair_files):
    net1, net2 = pair_files
    cli("align", "--network1", net1, "--network2", net2, "-o", tmp_path, "-n", "run", "--moves", 20000,
        "--threads", 2, "--seed", 8)
    expected = dict(line.split() for line in (tmp_path / "run_final_alignment.txt").read_text().splitlines())
    g1, g2 = graph(EDGES1), graph(EDGES2)
    runs = [vorna.align(g1, g2, moves=20000, threads=2, seed=8) for _ in range(2)]
    assert runs[0].mapping == runs[1].mapping == expected
    assert runs[0].summary == "Searched for a fixed budget (2 threads, 20000 moves each): score %f" % runs[0].score

    timed = vorna.align(g1, g2, seconds=0.3, threads=2, measure="EC")
    assert " s of 0.3 s (2 threads, " in timed.summary
    assert len(set(timed.mapping.values())) == len(timed.mapping) == len(g1)
    assert vorna.score(g1, g2, timed.mapping, measure="EC") == timed.statistics


def test_a_seed_repeats_the_result_and_nodes_map_back_to_their_objects():
    g1 = nx.convert_node_labels_to_integers(graph(EDGES1))
    g2 = nx.convert_node_labels_to_integers(graph(EDGES2), first_label=100)
    runs = [vorna.align(g1, g2, population=40, generations=25, seed=3, threads=4) for _ in range(2)]
    assert runs[0] == runs[1]
    assert all(isinstance(u, int) and isinstance(v, int) and v >= 100 for u, v in runs[0].mapping.items())

    # The polish starts from the generations' best, which the seed repeats,
    # and never ends below it.
    polished = vorna.align(g1, g2, population=40, generations=25, seed=3, threads=4, polish=0.2)
    assert polished.summary.startswith("Polished the best alignment by local search")
    assert polished.score >= runs[0].score
    assert vorna.score(g1, g2, polished.mapping) == polished.statistics


def test_read_network_keeps_the_file_numbering_and_isolated_vertices_and_merges_repeats(tmp_path):
    gw = tmp_path / "net.gw"
    gw.write_text("LEDA.GRAPH\nstring\nlong\n-2\n4\n|{x}|\n|{lonely}|\n|{y}|\n|{z}|\n3\n1 3 0 |{}|\n3 4 0 |{}|\n"
                  "4 1 0 |{}|\n")
    g = vorna.read_network(gw)
    assert type(g) is nx.Graph
    assert list(g.nodes) == ["x", "lonely", "y", "z"]
    assert sorted(map(sorted, g.edges)) == [["x", "y"], ["x", "z"], ["y", "z"]]

    repeated = write_edges(tmp_path / "multi.txt", [("p", "q"), ("q", "p"), ("q", "r")])
    m = vorna.read_network(repeated)
    assert type(m) is nx.Graph and m.number_of_edges() == 2

    # Aligning what read_network returns is aligning the files.
    target = write_edges(tmp_path / "target.txt", EDGES2)
    for net1 in (gw, repeated):
        from_graph = vorna.align(vorna.read_network(net1), vorna.read_network(target), population=20,
                                 generations=10, seed=5, threads=1)
        from_file = vorna.align(net1, target, population=20, generations=10, seed=5, threads=1)
        assert from_graph == from_file


def test_database_exports_round_trip_as_the_simple_graphs_they_stand_for(tmp_path):
    import gzip
    # A STRING-style export: header, every link in both orientations, compressed.
    links = "protein1 protein2 combined_score\n" + "".join(
        f"{u} {v} {900 - 100 * (i % 3)}\n{v} {u} {900 - 100 * (i % 3)}\n" for i, (u, v) in enumerate(EDGES2))
    string_gz = tmp_path / "links.txt.gz"
    string_gz.write_bytes(gzip.compress(links.encode()))
    g = vorna.read_network(string_gz)
    assert type(g) is nx.Graph
    assert set(map(frozenset, g.edges)) == set(map(frozenset, EDGES2))
    # Written back as a CSV list with a header and read again: the same graph.
    csv = tmp_path / "back.csv"
    csv.write_text("protein_a,protein_b\n" + "".join(f"{u},{v}\n" for u, v in g.edges))
    again = vorna.read_network(csv)
    assert set(again.nodes) == set(g.nodes)
    assert set(map(frozenset, again.edges)) == set(map(frozenset, g.edges))
    kept = vorna.read_network(string_gz, min_score=800)
    assert kept.number_of_edges() == sum(1 for i in range(len(EDGES2)) if i % 3 != 2)

    # A repeated edge counts once: a graph with each edge twice scores as the simple one.
    doubled = nx.MultiGraph(graph(EDGES1))
    doubled.add_edges_from((v, u) for u, v in EDGES1)
    mapping = {u: u.upper() for u in graph(EDGES1).nodes}
    assert vorna.score(doubled, string_gz, mapping) == vorna.score(graph(EDGES1), g, mapping)
    assert vorna.score(doubled, string_gz, mapping).s3 <= 1.0

    # BLAST output named as BLAST users name it is read as BLAST output.
    hits = tmp_path / "hits.out"
    hits.write_text("".join(f"{u}\t{u.upper()}\t99\t100\t1\t0\t1\t100\t1\t100\t1e-40\t{200 + i}\n"
                            for i, u in enumerate("abcdefg")))
    by_content = vorna.score(graph(EDGES1), g, mapping, similarity=hits, alpha=0.0)
    named = vorna.score(graph(EDGES1), g, mapping, similarity=hits, alpha=0.0, similarity_format="blast")
    assert by_content == named and 0.9 < by_content.node_score <= 1.0
    with pytest.raises(ValueError, match="format must be one of"):
        vorna.read_network(csv, format="xml")
    with pytest.raises(ValueError, match="--min-score applies to STRING links files only"):
        vorna.read_network(csv, min_score=700)


def test_without_networkx_networks_come_as_name_pairs(tmp_path, monkeypatch):
    monkeypatch.setattr(vorna, "_nx", None)
    path = write_edges(tmp_path / "net.txt", [("p", "q"), ("q", "r"), ("r", "p")])
    pairs = vorna.read_network(path)
    assert sorted(map(sorted, pairs)) == [["p", "q"], ["p", "r"], ["q", "r"]]
    g1, g2, truth = vorna.generate(20, avg_degree=4, seed=2)
    assert isinstance(g1, list) and all(len(e) == 2 for e in g1)
    assert vorna.score(g1, g2, truth).node_correctness == 1.0


@needs_cli
def test_generate_gives_the_pair_the_tool_writes(tmp_path):
    g1, g2, truth = vorna.generate(60, avg_degree=4, noise=0.1, extra_vertices=5, seed=9)
    cli("generate", "--vertices", 60, "--avg-degree", 4, "--noise", 0.1, "--extra-vertices", 5, "--seed", 9,
        "-o", tmp_path)
    for g, name in [(g1, "net1.el"), (g2, "net2.el")]:
        from_file = nx.read_edgelist(tmp_path / name)
        assert list(g.nodes) == list(from_file.nodes)
        assert set(map(frozenset, g.edges)) == set(map(frozenset, from_file.edges))
    stats = vorna.score(g1, g2, truth)
    assert stats.node_correctness == 1.0 and stats.ec == 1.0


@needs_cli
def test_generate_harder_pairs_match_the_tool(tmp_path):
    options = dict(avg_degree=6, noise=0.1, extra_vertices=8, seed=3, delete=0.2, relabel=True,
                   extra_degrees="matched")
    g1, g2, truth = vorna.generate(80, **options)
    cli("generate", "--vertices", 80, "--avg-degree", 6, "--noise", 0.1, "--extra-vertices", 8, "--seed", 3,
        "--delete", 0.2, "--relabel", "--extra-degrees", "matched", "-o", tmp_path)
    written = dict(line.split() for line in (tmp_path / "true_alignment.txt").read_text().splitlines())
    assert truth == written
    assert not set(g1.nodes) & set(g2.nodes)
    stats = vorna.score(g1, g2, truth)
    assert stats.node_correctness == 0.0 and stats.ec == pytest.approx(0.8)
    with pytest.raises(ValueError, match="extra_degrees"):
        vorna.generate(80, extra_degrees="max")
    with pytest.raises(ValueError, match="Delete must be a share"):
        vorna.generate(80, delete=2.0)


@needs_cli
def test_similarity_dict_scores_as_the_full_similarity_file(tmp_path, pair_files):
    g1, g2 = graph(EDGES1), graph(EDGES2)
    sparse = {("a", "A"): 1.0, ("b", "B"): 0.5, ("c", "I"): 2.0, ("g", "G"): 0.25}
    csv = tmp_path / "sim.csv"
    csv.write_text("".join(f"{u},{v},{sparse.get((u, v), 0.0)}\n" for u in g1 for v in g2))
    mapping = {u: u.upper() for u in g1}
    from_dict = vorna.score(g1, g2, mapping, similarity=sparse, alpha=0.3)
    assert from_dict == vorna.score(g1, g2, mapping, similarity=csv, alpha=0.3)
    assert from_dict.node_score == pytest.approx((1.0 + 0.5 + 0.25) / 7)

    alignment = tmp_path / "alignment.txt"
    alignment.write_text("".join(f"{u} {v}\n" for u, v in mapping.items()))
    printed = cli("score", *pair_files, alignment, "--similarity", csv, "--alpha", 0.3)
    assert scored_record(printed) == "generation -1\n" + record(from_dict) + "\n"

    # In a search, a similarity pulls the nodes-only score to it.
    result = vorna.align(g1, g2, similarity=sparse, alpha=0.0, population=60, generations=40, seed=2, threads=2)
    assert result.node_score == result.score > 0.0


G1, G2 = graph(EDGES1), graph(EDGES2)
BAD_INPUTS = [
    # (call, exception, message part)
    (lambda: vorna.align("no/such/file", G2), OSError, "Couldn't open network file: no/such/file"),
    (lambda: vorna.align(G2, G1), ValueError,
     "The number of nodes in Network 1 need to be less or equal to to the nodes in Network 2"),
    (lambda: vorna.align(G1, G2, population=1), ValueError, '"Population Size" must be at least 2'),
    (lambda: vorna.align(G1, G2, elite_fraction=1.0), ValueError, '"Fraction of Elite Members" must be between'),
    (lambda: vorna.align(G1, G2, alpha=1.5), ValueError, '"Edge-Node Weight" needs to be between 0 and 1'),
    (lambda: vorna.align(G1, G2, alpha=float("nan")), ValueError, '"Edge-Node Weight"'),
    (lambda: vorna.align(G1, G2, measure="NC"), ValueError, "measure must be one of EC, ICS, S3"),
    (lambda: vorna.align(G1, G2, generations=0), ValueError, "generations must be a positive integer"),
    (lambda: vorna.align(G1, G2, seed=-1), ValueError, "seed must be an integer"),
    (lambda: vorna.align(G1, G2, polish=float("inf")), ValueError, "polish must be a finite number"),
    (lambda: vorna.align(G1, G2, seconds=-1), ValueError, "seconds must be a finite number"),
    (lambda: vorna.align(G1, G2, seconds=0), ValueError,
     "seconds must be a finite number of seconds greater than 0, got 0"),
    (lambda: vorna.align(G1, G2, moves=0), ValueError, "moves must be a positive integer"),
    (lambda: vorna.align(G1, G2, seconds=1, moves=10), ValueError, "give seconds or moves, not both"),
    (lambda: vorna.align(G1, G2, seconds=1, population=10), ValueError,
     "population cannot be combined with seconds or moves"),
    (lambda: vorna.align(G1, G2, moves=10, polish=1), ValueError, "polish cannot be combined with seconds or moves"),
    (lambda: vorna.align(G2, G1, moves=10), ValueError, "The number of nodes in Network 1 need to be less or equal"),
    (lambda: vorna.align(G1, G2, moves=10, alpha=-0.5), ValueError, '"Edge-Node Weight" needs to be between'),
    (lambda: vorna.align(G1, G2, similarity={("zz", "A"): 1.0}), ValueError,
     'Unknown network-1 vertex name "zz" in node similarity'),
    (lambda: vorna.align(G1, G2, similarity={("a", "zz"): 1.0}), ValueError,
     'Unknown network-2 vertex name "zz" in node similarity'),
    (lambda: vorna.align(G1, G2, similarity={("a", "A"): -1.0}), ValueError,
     'Node similarity of "a" and "A" must be a finite number >= 0'),
    (lambda: vorna.align(G1, G2, similarity={("a", "A"): 1e39}), ValueError,
     "must be at most 3.40282e+38 (single precision), got 1e+39"),
    (lambda: vorna.align(G1, G2, similarity="no/such.csv"), OSError, "Error opening matrix file: no/such.csv"),
    (lambda: vorna.align(nx.DiGraph(EDGES1), G2), ValueError, "directed"),
    (lambda: vorna.align([("a", "b", "c")], G2), ValueError, "every edge must be a pair"),
    (lambda: vorna.align(42, G2), ValueError, "must be a networkx graph"),
    (lambda: vorna.align(nx.Graph([(1, "1")]), G2), ValueError, 'have the same name "1"'),
    (lambda: vorna.score(G1, G2, ["a"]), ValueError, "mapping must be a dict"),
    (lambda: vorna.read_alignment("no/such/file.aln"), OSError, "Couldn't open alignment file: no/such/file.aln"),
    (lambda: vorna.score(G1, G2, {**{u: u.upper() for u in "abcdef"}, "g": "A"}), ValueError,
     'Network-2 vertex "A" mapped twice in alignment'),
    (lambda: vorna.score(G1, G2, {"q": "A"}), ValueError, 'Unknown network-1 vertex name "q" in alignment'),
    (lambda: vorna.score(G1, G2, {"a": "Q"}), ValueError, 'Unknown network-2 vertex name "Q" in alignment'),
    (lambda: vorna.read_network("no/such/file.sif"), OSError, "Couldn't open network file: no/such/file.sif"),
    (lambda: vorna.generate(1), ValueError, "Vertices must be at least 2 (got 1)"),
    (lambda: vorna.generate(10, noise=-1), ValueError, "Noise must be a non-negative number"),
]


@pytest.mark.parametrize("call,exception,message", BAD_INPUTS, ids=[m for _, _, m in BAD_INPUTS])
def test_bad_input_raises_with_the_tools_message(call, exception, message):
    with pytest.raises(exception) as caught:
        call()
    assert message in str(caught.value)


@needs_cli
def test_score_takes_a_file_or_a_partial_map_as_the_tool_scores_them(tmp_path, pair_files):
    g1, g2 = graph(EDGES1), graph(EDGES2)
    full = {u: u.upper() for u in "abcdefg"}
    aligned = tmp_path / "full.aln"
    aligned.write_text("".join(f"{u} -> {v}\n" for u, v in full.items()))
    assert vorna.read_alignment(aligned) == full
    assert vorna.score(g1, g2, aligned) == vorna.score(g1, g2, full)
    assert vorna.score(g1, g2, str(aligned)).unaligned == 0

    # Five of seven vertices: the two left out count as unaligned, in the
    # record and the common subgraph alike.
    partial = {u: full[u] for u in "abcde"}
    part_file = tmp_path / "part.aln"
    part_file.write_text("".join(f"{u} {v}\n" for u, v in partial.items()))
    printed = cli("score", *pair_files, part_file)
    from_dict = vorna.score(g1, g2, partial)
    assert from_dict == vorna.score(g1, g2, part_file)
    assert from_dict.unaligned == 2 and "unaligned 2\n" in printed
    assert scored_record(printed) == "generation -1\n" + record(from_dict) + "\n"
    vertices, edges = from_dict.lccs
    assert f"lccs_vertices {vertices}\nlccs_edges {edges}\n" in printed
    assert from_dict.conserved_edges < vorna.score(g1, g2, full).conserved_edges


@pytest.mark.parametrize("text,message", [
    ('a A\nb\n', "File format error in alignment file"),
    ("", "File format error in alignment file"),
    ("a A\na B\n", 'Network-1 vertex "a" named twice in alignment file'),
    ("a A\nb A\n", 'Network-2 vertex "A" mapped twice in alignment file'),
])
def test_read_alignment_refuses_what_the_tool_refuses(tmp_path, text, message):
    path = tmp_path / "bad.aln"
    path.write_text(text)
    with pytest.raises(ValueError, match=message):
        vorna.read_alignment(path)


def test_read_alignment_reads_quoted_names_and_the_arrow_layout(tmp_path):
    path = tmp_path / "names.aln"
    path.write_text('"x y" -> A\n"q\\"r" B c\n  C\n')
    assert vorna.read_alignment(path) == {"x y": "A", 'q"r': "B", "c": "C"}


def test_edge_weights_are_ignored_with_a_warning():
    weighted = nx.Graph()
    weighted.add_edge("a", "b", weight=3.0)
    weighted.add_edge("b", "c")
    plain = nx.Graph([("a", "b"), ("b", "c"), ("c", "d")])
    with pytest.warns(UserWarning, match="network 1: the edge weights .* are ignored"):
        with_weights = vorna.score(weighted, plain, {"a": "a", "b": "b", "c": "c"})
    assert with_weights == vorna.score(nx.Graph([("a", "b"), ("b", "c")]), plain, {"a": "a", "b": "b", "c": "c"})
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        vorna.score(plain, plain, {v: v for v in plain})  # no weights, no warning


def test_a_result_shows_a_short_summary_and_keeps_its_data():
    g1, g2, truth = vorna.generate(400, avg_degree=6, seed=2)
    result = vorna.align(g1, g2, moves=2000, threads=2, seed=1)
    shown = repr(result)
    assert len(shown) < 300
    assert shown.startswith("<AlignResult score ") and "400 vertices mapped" in shown
    assert f"S3 {result.s3:.6f}" in shown
    assert len(result.mapping) == len(truth) == 400


def test_threads_default_to_the_affinity_mask(tmp_path):
    code = ("import vorna; g1, g2, _ = vorna.generate(40, seed=1); "
            "print(vorna.align(g1, g2, moves=500, seed=1).summary)")
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(filter(None, [os.path.dirname(os.path.dirname(
        vorna.__file__)), os.environ.get("PYTHONPATH")]))}
    out = subprocess.run(["taskset", "-c", "0", sys.executable, "-c", code], check=True, capture_output=True,
                         text=True, env=env).stdout
    assert "(1 threads, 500 moves each)" in out


def test_file_errors_name_the_file(tmp_path):
    bad = tmp_path / "bad.gw"
    bad.write_text("LEDA.GRAPH\nstring\nlong\n-2\n2\n|{x}|\n|{y}|\n1\n1 7 0 |{}|\n")
    with pytest.raises(ValueError, match="File format error in network file: .*bad.gw"):
        vorna.read_network(bad)
    twice = tmp_path / "twice.gw"
    twice.write_text("LEDA.GRAPH\nstring\nlong\n-2\n2\n|{x}|\n|{x}|\n1\n1 2 0 |{}|\n")
    with pytest.raises(ValueError, match='names the vertex "x" twice'):
        vorna.read_network(twice)


@pytest.mark.parametrize("phase", [dict(population=500, generations=10**7),
                                   dict(population=500, generations=1, polish=10**6), dict(seconds=10**6)],
                         ids=["generations", "polish", "timed search"])
def test_ctrl_c_stops_a_long_search_and_leaves_the_module_usable(phase):
    g1, g2, _ = vorna.generate(300, avg_degree=6, seed=4)
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            vorna.align(g1, g2, threads=2, seed=1, **phase)
    finally:
        timer.cancel()
    after = vorna.align(G1, G2, population=20, generations=5, seed=1, threads=2)
    assert after.generations == 5 and not after.stopped


def interrupt_while_open(path):
    """A thread that sends SIGINT to this process once it has `path` open
    (the reader at work, however loaded the machine is); started, with the
    time it signalled in its `sent` list."""
    target = os.path.realpath(path)
    sent = []

    def watch():
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            for fd in os.listdir("/proc/self/fd"):
                try:
                    if os.readlink(f"/proc/self/fd/{fd}") == target:
                        sent.append(time.monotonic())
                        os.kill(os.getpid(), signal.SIGINT)
                        return
                except OSError:
                    pass
            time.sleep(0.002)

    watcher = threading.Thread(target=watch)
    watcher.sent = sent
    watcher.start()
    return watcher


def test_ctrl_c_while_a_similarity_file_is_read_takes_effect_at_once(tmp_path):
    # Every pair of two 1,500-vertex networks: a file that takes about a second to read.
    g1, g2, _ = vorna.generate(1500, avg_degree=4, seed=3)
    path = tmp_path / "hits.tsv"
    with open(path, "w") as f:
        for i, u in enumerate(g1):
            f.writelines(f"{u} {v} {(i + j) % 97 / 97}\n" for j, v in enumerate(g2))
    start = time.monotonic()
    vorna.align(g1, g2, similarity=path, moves=1, threads=1, seed=1)
    whole = time.monotonic() - start
    watcher = interrupt_while_open(path)
    try:
        with pytest.raises(KeyboardInterrupt):
            vorna.align(g1, g2, similarity=path, seconds=10**6, threads=1, seed=1)
        latency = time.monotonic() - watcher.sent[0]
    finally:
        watcher.join()
    assert latency < 0.2 * whole, f"{latency:.3f} s after Ctrl-C; the reading takes {whole:.3f} s"


def test_ctrl_c_while_a_network_file_is_read_takes_effect_at_once(tmp_path):
    path = tmp_path / "big.el"
    with open(path, "w") as f:
        f.writelines(f"v{i} v{(i * 7919) % 400000}\n" for i in range(400000))
    # The reader itself, which align() calls for a path and read_network()
    # before it builds the networkx graph (which Python interrupts on its own).
    read = vorna._vorna.Network.from_file
    start = time.monotonic()
    read(os.fspath(path))
    whole = time.monotonic() - start
    watcher = interrupt_while_open(path)
    try:
        with pytest.raises(KeyboardInterrupt):
            read(os.fspath(path))
        latency = time.monotonic() - watcher.sent[0]
    finally:
        watcher.join()
    assert latency < 0.2 * whole, f"{latency:.3f} s after Ctrl-C; the reading takes {whole:.3f} s"


def test_the_timed_search_caps_its_threads_with_a_warning():
    with pytest.warns(RuntimeWarning, match="threads 1000000 is more than the search uses; searching with 256 threads"):
        result = vorna.align(G1, G2, moves=100, threads=10**6, seed=1)
    assert "(256 threads," in result.summary


def test_other_python_threads_run_during_a_search():
    g1, g2, _ = vorna.generate(200, avg_degree=6, seed=5)
    ticks, done = [], threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.005)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        start = time.monotonic()
        vorna.align(g1, g2, seconds=0.6, threads=2, seed=1)
        end = time.monotonic()
    finally:
        done.set()
        ticker.join()
    # With the GIL held for the whole call the ticker could not run in between.
    assert any(start + 0.1 < t < end - 0.1 for t in ticks)


def test_progress_reports_the_search_and_an_exception_in_it_stops_the_search():
    g1, g2, _ = vorna.generate(150, avg_degree=6, seed=6)
    seen = []
    result = vorna.align(g1, g2, population=200, generations=300, polish=0.6, threads=2, seed=1,
                         progress=seen.append)
    phases = [p["phase"] for p in seen]
    assert phases[0] == "generations" and phases[-1] == "polish"
    generations = [p["generation"] for p in seen if p["phase"] == "generations"]
    assert generations == sorted(generations) and generations[-1] == 300
    assert seen[-1]["best_score"] == pytest.approx(result.score, abs=1e-6)

    timed = []
    vorna.align(g1, g2, seconds=0.5, threads=2, progress=timed.append)
    assert timed and all(p["phase"] in ("construction", "search") and "moves" in p for p in timed)

    class Enough(Exception):
        pass

    def stop_soon(p):
        if p["elapsed_seconds"] > 0.3:
            raise Enough

    with pytest.raises(Enough):
        vorna.align(g1, g2, population=200, generations=10**7, threads=2, seed=1, progress=stop_soon)
    with pytest.raises(ValueError, match="progress must be callable"):
        vorna.align(g1, g2, progress=5)


def test_multialign_clusters_every_node_once_and_repeats_with_moves():
    g1, g2, truth = vorna.generate(80, avg_degree=6, noise=0.05, delete=0.05, extra_vertices=4, seed=5, relabel=True,
                                   extra_degrees="matched")
    g3, _, _ = vorna.generate(80, avg_degree=6, noise=0.0, seed=5)  # network 1 again, names of its own below
    g3 = nx.relabel_nodes(g3, {n: "x" + n for n in g3.nodes})
    true_clusters = [(a, truth[a], "x" + a) for a in g1.nodes] + [(None, b, None) for b in g2.nodes
                                                                  if b not in set(truth.values())]
    result = vorna.multialign([g1, g2, g3], moves=200000, threads=2, seed=3, truth=true_clusters)
    for i, g in enumerate((g1, g2, g3)):
        members = [c[i] for c in result.clusters if c[i] is not None]
        assert sorted(members) == sorted(g.nodes)
    m = result.measures
    assert len(m["pairs"]) == 3 and {"ec", "ics", "s3", "node_correctness"} <= set(m["pairs"][0])
    assert sum(m["clusters_by_size"][k] * (k + 1) for k in range(3)) == len(g1) + len(g2) + len(g3)
    assert m["cluster_correctness"] > 0.9 and m["adjusted_node_correctness"] > 0.9
    again = vorna.multialign([g1, g2, g3], moves=200000, threads=2, seed=3)
    assert again.clusters == result.clusters and "cluster_correctness" not in again.measures
    with pytest.raises(ValueError, match="two or more"):
        vorna.multialign([g1])
    with pytest.raises(ValueError, match="seconds or moves"):
        vorna.multialign([g1, g2], seconds=1, moves=5)
    with pytest.raises(ValueError, match="seconds must be a finite number of seconds greater than 0, got 0"):
        vorna.multialign([g1, g2], seconds=0)
    with pytest.raises(ValueError, match="no vertex"):
        vorna.multialign([g1, g2], moves=1000, truth=[("nobody", None)])


@needs_cli
def test_go_measures_and_baseline_match_the_command_line(tmp_path):
    net1 = write_edges(tmp_path / "net1.el", EDGES1)
    net2 = write_edges(tmp_path / "net2.el", EDGES2)
    mapping = {v: v.upper() for v in "abcdefg"}
    aln = tmp_path / "aln.txt"
    aln.write_text("".join(f"{u} {v}\n" for u, v in mapping.items()))
    obo = tmp_path / "go.obo"
    obo.write_text("[Term]\nid: GO:0000001\n\n[Term]\nid: GO:0000002\nis_a: GO:0000001\n\n"
                   "[Term]\nid: GO:0000003\nis_a: GO:0000002\n\n[Term]\nid: GO:0000004\nis_a: GO:0000002\n")
    ann1 = tmp_path / "a1.txt"
    ann1.write_text("a GO:0000003\nb GO:0000004\nc GO:0000003\n")
    ann2 = tmp_path / "a2.txt"
    ann2.write_text("A GO:0000004\nB GO:0000004\nC GO:0000004\nH GO:0000003\n")
    go = dict(annotations1=ann1, annotations2=ann2, ontology=obo)
    stats = vorna.score(net1, net2, mapping, baseline=300, baseline_seed=9, threads=3, **go)
    out = cli("score", net1, net2, aln, "--annotations1", ann1, "--annotations2", ann2, "--ontology", obo,
              "--baseline", 300, "--seed", 9, "-t", 1)
    record = out[:out.index("baseline:")]
    lines = dict(line.split(" ", 1) for line in record.splitlines() if " " in line)
    assert stats.go_consistency == pytest.approx(float(lines["GO_consistency"]), abs=1e-6)
    assert stats.go_annotated_pairs == 3
    # a-A and c-C share only the parent: 1/3 each; b-B all of it.
    assert stats.go_consistency == pytest.approx((1 / 3 + 1 + 1 / 3) / 3)
    table = out[out.index("measure mean sd alignment z p"):].splitlines()[1:]
    for row in table:
        name, mean, sd, value, z, p = row.split()
        assert stats.baseline[name]["mean"] == pytest.approx(float(mean), abs=1e-6)
        assert stats.baseline[name]["p"] == pytest.approx(float(p), rel=1e-5)
    assert set(stats.baseline) == {"EC_score", "ICS_score", "S3_score", "GO_consistency"}
    # Without annotations and baseline the fields stay empty.
    plain = vorna.score(net1, net2, mapping)
    assert plain.go_consistency is None and plain.baseline is None
    with pytest.raises(ValueError, match="go_aspect"):
        vorna.score(net1, net2, mapping, go_aspect="X", **go)
    with pytest.raises(ValueError, match="annotations2"):
        vorna.score(net1, net2, mapping, annotations1=ann1)


@needs_cli
def test_reading_options_and_annotations_go_together_as_on_the_command_line(tmp_path):
    import gzip
    # STRING links, compressed, network 2 with one link below the cut;
    # annotations compressed too.
    def links(path, edges, low):
        path.write_bytes(gzip.compress(("protein1 protein2 combined_score\n" + "".join(
            f"{u} {v} {400 if i == low else 900}\n" for i, (u, v) in enumerate(edges))).encode()))
        return path
    net1 = links(tmp_path / "links1.txt.gz", EDGES1, None)
    net2 = links(tmp_path / "links2.txt.gz", EDGES2, 0)
    mapping = {v: v.upper() for v in "abcdefg"}
    aln = tmp_path / "aln.txt"
    aln.write_text("".join(f"{u} {v}\n" for u, v in mapping.items()))
    ann1 = tmp_path / "a1.gaf.gz"
    ann1.write_bytes(gzip.compress(b"a GO:0000001\nb GO:0000002\nc GO:0000001\n"))
    ann2 = tmp_path / "a2.txt"
    ann2.write_text("A GO:0000001\nB GO:0000001\nC GO:0000001\n")
    hits = tmp_path / "hits.out"
    hits.write_text("".join(f"{u}\t{u.upper()}\t99\t100\t1\t0\t1\t100\t1\t100\t1e-40\t{200 + i}\n"
                            for i, u in enumerate("abcdefg")))
    both = dict(format="string", min_score=700, similarity=hits, similarity_format="blast", alpha=0.5,
                annotations1=ann1, annotations2=ann2)
    stats = vorna.score(net1, net2, mapping, baseline=200, baseline_seed=4, threads=2, **both)
    out = cli("score", net1, net2, aln, "--format", "string", "--min-score", 700, "--similarity", hits, "--similarity-format", "blast",
              "--alpha", 0.5, "--annotations1", ann1, "--annotations2", ann2, "--baseline", 200, "--seed", 4,
              "-t", 1)
    lines = dict(line.split(" ", 1) for line in out[:out.index("baseline:")].splitlines() if " " in line)
    assert stats.score == pytest.approx(float(lines["score"]), abs=1e-6)
    assert stats.go_consistency == pytest.approx(float(lines["GO_consistency"]), abs=1e-6)
    # b-B differ, a-A and c-C agree.
    assert stats.go_annotated_pairs == 3 and stats.go_consistency == pytest.approx(2 / 3)
    # The cut link (B, A) is not in network 2, so a-b is not conserved.
    assert stats.conserved_edges == len(EDGES1) - 1
    assert stats.baseline["GO_consistency"]["mean"] == pytest.approx(
        float(out[out.index("GO_consistency", out.index("measure mean")):].split()[1]), abs=1e-6)
    result = vorna.align(net1, net2, population=20, generations=5, seed=3, threads=1, **both)
    assert result.go_annotated_pairs is not None and result.node_score > 0
    with pytest.raises(ValueError, match="format must be one of"):
        vorna.score(net1, net2, mapping, format="xml", annotations1=ann1, annotations2=ann2)

"""Global network alignment from Python.

    >>> import networkx as nx, vorna
    >>> g1 = nx.karate_club_graph()
    >>> g2 = nx.relabel_nodes(g1, {v: f"p{v}" for v in g1})
    >>> result = vorna.align(g1, g2, population=200, generations=100, seed=1)
    >>> result.mapping[0], result.s3          # doctest: +SKIP
    >>> vorna.score(g1, g2, result.mapping).s3 == result.s3
    True

Networks are networkx graphs, iterables of (name, name) edges, or paths of
network files (read exactly as ``vorna align`` reads them). Vertex names are
``str(node)``; results map back to the nodes given. Failures raise
``ValueError`` (bad input), ``OSError`` (a file that cannot be opened or read)
or ``MemoryError``, with the command-line tool's messages.
"""

from __future__ import annotations

import math
import os
import warnings
from dataclasses import dataclass
from typing import Any, Callable, Dict, List, Mapping, Optional, Sequence, Tuple

from . import _vorna

try:
    import networkx as _nx
except ImportError:  # the module works without networkx, on name pairs
    _nx = None

__version__ = _vorna.__version__
__all__ = ["align", "score", "multialign", "read_network", "read_alignment", "generate", "Statistics",
           "AlignResult", "MultiAlignResult"]

_MEASURES = ("EC", "ICS", "S3")
_SEED_LIMIT = 2**32


@dataclass(frozen=True)
class Statistics:
    """The statistics of an alignment, as ``vorna score`` reports them.

    ``score`` is the searched score (the edge measure, mixed with the node
    score by ``alpha`` when a similarity is given); ``ec``, ``ics`` and ``s3``
    are the three edge ratios whatever the measure; ``node_correctness`` is the
    share of network-1 vertices mapped to the network-2 vertex of the same
    name. ``lccs`` is the largest common connected subgraph as (vertices,
    edges): the largest connected piece of the conserved subgraph.
    ``unaligned`` counts the network-1 vertices a partial map leaves out
    (scored as ``vorna score`` scores a partial file).

    With annotations: ``go_consistency`` (mean Jaccard of the GO term sets of
    the aligned pairs whose two proteins are annotated; NaN when there are
    none), ``go_shared_term_fraction`` (the share of those pairs with a term
    in common) and ``go_annotated_pairs`` (their number). With a baseline:
    ``baseline`` maps each measure ("EC_score", "ICS_score", "S3_score",
    "GO_consistency") to a dict of the random maps' ``mean`` and ``sd``, the
    ``alignment``'s value, its ``z``-score and its empirical ``p``-value.
    """

    score: float
    edge_score: float
    node_score: float
    ec: float
    ics: float
    s3: float
    node_correctness: float
    conserved_edges: int
    induced_edges: int
    union_edges: int
    lccs: Optional[Tuple[int, int]] = None
    unaligned: int = 0
    go_consistency: Optional[float] = None
    go_shared_term_fraction: Optional[float] = None
    go_annotated_pairs: Optional[int] = None
    baseline: Optional[Dict[str, Dict[str, float]]] = None


@dataclass(frozen=True)
class AlignResult:
    """The best alignment of a search: ``mapping`` (network-1 node -> network-2
    node), its ``statistics``, the ``generations`` run, whether the search was
    ``stopped`` early and the ``summary`` line of the local search or the timed
    search (empty after generations alone). The statistics are also reachable as attributes
    (``result.s3``)."""

    mapping: Dict[Any, Any]
    statistics: Statistics
    generations: int
    stopped: bool
    summary: str

    def __getattr__(self, name: str) -> Any:
        # Only reached for names the result itself does not have.
        if name != "statistics" and name in Statistics.__dataclass_fields__:
            return getattr(self.statistics, name)
        raise AttributeError(name)

    def __repr__(self) -> str:
        # The mapping of a real network runs to thousands of pairs: the
        # summary and the sizes here, the data on the attributes.
        st = self.statistics
        state = ", stopped early" if self.stopped else ""
        return (f"<AlignResult score {st.score:.6f} (EC {st.ec:.6f}, ICS {st.ics:.6f}, S3 {st.s3:.6f}, "
                f"node correctness {st.node_correctness:.6f}); {len(self.mapping)} vertices mapped, "
                f"{self.generations} generations{state}>")


class _Input:
    """One network as the library holds it, with the way back from vertex
    names to the caller's nodes."""

    def __init__(self, network: Any, which: str, read: Optional[dict] = None):
        if isinstance(network, (str, os.PathLike)):
            self.net = _vorna.Network.from_file(os.fspath(network), **(read or {}))
            self.node_of = {name: name for name in self.net.names}
            return
        if hasattr(network, "nodes") and hasattr(network, "edges"):
            if getattr(network, "is_directed", lambda: False)():
                raise ValueError(f"{which} is a directed graph; networks are undirected "
                                 "(pass graph.to_undirected())")
            nodes = list(network.nodes)
            edges = list(network.edges())
            _warn_if_weighted(network, which)
        else:
            nodes = []
            edges = []
            try:
                for item in network:
                    pair = tuple(item)
                    if len(pair) != 2:
                        raise ValueError(f"{which}: every edge must be a pair of names, got {item!r}")
                    edges.append(pair)
            except TypeError:
                raise ValueError(f"{which} must be a networkx graph, an iterable of (name, name) "
                                 f"pairs or a file path, not {type(network).__name__}") from None
        self.node_of: Dict[str, Any] = {}
        for node in nodes:
            self._name(node, which)
        named_edges = [(self._name(u, which), self._name(v, which)) for u, v in edges]
        self.net = _vorna.Network.from_names(list(self.node_of), named_edges)

    def _name(self, node: Any, which: str) -> str:
        name = str(node)
        known = self.node_of.setdefault(name, node)
        if known is not node and known != node:
            raise ValueError(f"{which}: the nodes {known!r} and {node!r} have the same name \"{name}\"")
        return name


def _warn_if_weighted(graph: Any, which: str) -> None:
    """The measures count edges; a weight would silently change nothing."""
    try:
        weighted = any("weight" in data for _, _, data in graph.edges(data=True))
    except TypeError:
        return
    if weighted:
        warnings.warn(f"{which}: the edge weights (the 'weight' attribute) are ignored; "
                      "every edge counts once", UserWarning, stacklevel=4)


def _measure(measure: str) -> str:
    name = str(measure).upper()
    if name not in _MEASURES:
        raise ValueError(f"measure must be one of EC, ICS, S3, not {measure!r}")
    return name


_FLOAT_MAX = 3.4028234663852886e38  # the largest single-precision number


_NETWORK_FORMATS = ("auto", "el", "csv", "tsv", "gw", "sif", "string", "biogrid", "mitab")


def _read_options(format: Optional[str], min_score: Optional[float], biogrid_ids: str) -> dict:
    """How network files are read: ``format`` one of _NETWORK_FORMATS (None:
    told by the content), ``min_score`` for STRING links files."""
    name = "auto" if format is None else str(format).lower()
    if name not in _NETWORK_FORMATS:
        raise ValueError(f"format must be one of {', '.join(_NETWORK_FORMATS)}, not {format!r}")
    if min_score is not None:
        min_score = float(min_score)
        if not math.isfinite(min_score) or min_score < 0:
            raise ValueError(f"min_score must be a finite number >= 0, got {min_score!r}")
    return {"format": name, "min_score": min_score, "biogrid_ids": str(biogrid_ids)}


def _similarity(similarity: Any, similarity_format: Optional[str] = None) -> Any:
    if similarity is None:
        return None
    if isinstance(similarity, (str, os.PathLike)):
        # The kind's name is the library's to check.
        return (os.fspath(similarity), None if similarity_format is None else str(similarity_format).lower())
    if not isinstance(similarity, Mapping):
        raise ValueError("similarity must be a file path or a dict {(node1, node2): value}")
    triples = []
    for key, value in similarity.items():
        try:
            u, v = key
        except (TypeError, ValueError):
            raise ValueError(f"similarity keys must be (node1, node2) pairs, got {key!r}") from None
        try:
            x = float(value)
        except (TypeError, ValueError):
            raise ValueError(f"similarity of {key!r} must be a number, got {value!r}") from None
        # Similarities are held in single precision: a larger finite value
        # would become infinite and be refused as "not a finite number".
        if math.isfinite(x) and abs(x) > _FLOAT_MAX:
            raise ValueError(f"similarity of {key!r} must be at most {_FLOAT_MAX:g} (single precision), got {value!r}")
        triples.append((str(u), str(v), x))
    return triples


def _positive_int(name: str, value: Any, limit: int = 2**31 - 1) -> int:
    if isinstance(value, bool) or not isinstance(value, int) or value < 1 or value > limit:
        raise ValueError(f"{name} must be a positive integer, got {value!r}")
    return value


def _integer(name: str, value: Any, bits: int) -> int:
    """A whole number of a signed type of `bits` bits; its range is the library's to check."""
    if isinstance(value, bool) or not isinstance(value, int) or not -2**(bits - 1) <= value < 2**(bits - 1):
        raise ValueError(f"{name} must be an integer, got {value!r}")
    return value


def _number(name: str, value: Any) -> float:
    """A real number; its range is the library's to check."""
    try:
        return float(value)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be a number, got {value!r}") from None


def _seconds(name: str, value: Any) -> float:
    """A time budget: None is 0; otherwise a finite number >= 0."""
    if value is None:
        return 0.0
    try:
        x = float(value)
    except (TypeError, ValueError):
        x = float("nan")
    if not (0.0 <= x < float("inf")):
        raise ValueError(f"{name} must be a finite number of seconds >= 0, got {value!r}")
    return x


def _annotations(annotations1: Any, annotations2: Any, ontology: Any, go_aspect: str,
                 similarity_from_annotations: bool) -> Any:
    args = _vorna.GoArgs()
    for name, value in (("annotations1", annotations1), ("annotations2", annotations2), ("ontology", ontology)):
        if value is not None:
            path = os.fspath(value)
            if not path:
                raise ValueError(f"{name} must name a file, got {value!r}")
            setattr(args, name, path)
    if not isinstance(go_aspect, str):
        raise ValueError(f"go_aspect must be \"P\", \"F\", \"C\" or \"all\", got {go_aspect!r}")
    args.aspect = go_aspect
    args.as_similarity = bool(similarity_from_annotations)
    return args


def _statistics(raw: dict) -> Statistics:
    return Statistics(**{k: raw[k] for k in Statistics.__dataclass_fields__ if k in raw})


def _mapping_back(raw: dict, in1: _Input, in2: _Input) -> Dict[Any, Any]:
    return {in1.node_of[a]: in2.node_of[b] for a, b in raw["mapping"]}


def align(network1: Any, network2: Any, *, measure: str = "S3", seconds: Optional[float] = None,
          population: Optional[int] = None, generations: Optional[int] = None, elite_fraction: float = 0.5,
          similarity: Any = None, alpha: float = 0.5, seed: Optional[int] = None,
          threads: Optional[int] = None, polish: Optional[float] = None,
          moves: Optional[int] = None, progress: Optional[Callable[[dict], Any]] = None,
          format: Optional[str] = None, min_score: Optional[float] = None, biogrid_ids: str = "entrez",
          similarity_format: Optional[str] = None, annotations1: Any = None, annotations2: Any = None,
          ontology: Any = None, go_aspect: str = "all", similarity_from_annotations: bool = False) -> AlignResult:
    """Searches for the best injective map of network 1 into network 2.

    network1 must not have more vertices than network2. ``measure`` is the edge
    measure the search maximises (EC, ICS or S3); ``similarity`` a dict
    {(node1, node2): value >= 0} (pairs not listed are 0) or a similarity file,
    mixed in with weight ``alpha`` (1 = edges only, 0 = nodes only).
    Network and similarity files are read as ``vorna align`` reads them:
    ``format``, ``min_score``, ``biogrid_ids`` and ``similarity_format`` are
    its --format, --min-score, --biogrid-ids and --similarity-format (by
    default each file's content tells its format).

    Two searches, as in ``vorna align``:

    * ``seconds=S``: the self-tuning local search, given S seconds in all
      (``moves=N`` instead: exactly N moves per thread, repeatable with a seed).
    * otherwise the genetic algorithm: ``generations`` generations (default
      2000) of ``population`` members (default 15000); ``polish`` then polishes
      the best members by local search for that many seconds.

    ``threads`` defaults to the processors this process may use (its
    affinity mask, capped by its cgroup CPU quota), ``seed`` to the clock; a
    seed and a thread count repeat a generational or move-budget result
    exactly (and, on the same networks, give ``vorna align --seed``'s
    alignment). The GIL is released during the search; Ctrl-C stops it and
    raises KeyboardInterrupt.

    ``progress``, when given, is called on the calling thread at most four
    times a second, with the last report of every phase and once at the end,
    with a dict: ``phase``
    ("generations", "polish", "construction", "search"), ``best_score``,
    ``elapsed_seconds`` (since the call began; for the polish, since the
    polish began) and ``generation`` (generations) or ``moves`` (local
    searches). An exception it raises stops the search and is raised.

    ``annotations1`` and ``annotations2`` name GO annotation files of the two
    networks (GAF, plain or .gz, or "protein GO:id" lines), ``ontology`` an
    OBO file whose is_a and part_of links extend each protein's terms to
    their ancestors, ``go_aspect`` the branch that counts ("P", "F", "C" or
    "all"); the statistics then carry the GO measures. With
    ``similarity_from_annotations`` the Jaccard of the term sets is the node
    similarity, mixed in by ``alpha``.
    """
    if progress is not None and not callable(progress):
        raise ValueError(f"progress must be callable, got {progress!r}")
    call = _vorna.AlignCall()
    call.alpha = _number("alpha", alpha)
    call.elite_fraction = _number("elite_fraction", elite_fraction)
    call.population = _positive_int("population", 15000 if population is None else population)
    call.generations = _positive_int("generations", 2000 if generations is None else generations)
    call.threads = _integer("threads", _vorna.usable_processors() if threads is None else threads, 32)
    if seconds is not None:
        call.seconds = _number("seconds", seconds)
    if moves is not None:
        call.moves = _integer("moves", moves, 64)
    # Which run, and what may come with a budget, the library decides.
    call.generational = [name for name, value in
                         (("population", population), ("generations", generations), ("polish", polish))
                         if value is not None]
    if seed is not None and (isinstance(seed, bool) or not isinstance(seed, int) or not 0 <= seed < _SEED_LIMIT):
        raise ValueError(f"seed must be an integer from 0 to {_SEED_LIMIT - 1}, got {seed!r}")
    call.seed = seed
    polish_seconds = _seconds("polish", polish)
    sim = _similarity(similarity, similarity_format)
    go = _annotations(annotations1, annotations2, ontology, go_aspect, similarity_from_annotations)
    read = _read_options(format, min_score, biogrid_ids)
    _vorna.check_align(call, sim, go)
    in1 = _Input(network1, "network 1", read)
    in2 = _Input(network2, "network 2", read)
    raw = _vorna.align(in1.net, in2.net, _measure(measure), sim, call, polish_seconds, progress, go)
    return AlignResult(mapping=_mapping_back(raw, in1, in2), statistics=_statistics(raw),
                       generations=raw["generations"], stopped=raw["stopped"], summary=raw["summary"].rstrip("\n"))


@dataclass(frozen=True)
class MultiAlignResult:
    """A multiple alignment: ``clusters``, one tuple per cluster with one entry
    per network (its node in the cluster, or None); ``measures``, a dict with
    ``pairs`` (per pair of networks ``network1``, ``network2`` as indices, ``ec``,
    ``ics``, ``s3``, ``conserved_edges``, ``induced_edges``), ``mean_ec``,
    ``mean_ics``, ``mean_s3``, ``conserved_share``, ``clusters_by_size`` (entry
    k - 1: clusters holding k networks' nodes) and, with a truth,
    ``cluster_correctness``, ``adjusted_node_correctness`` and each pair's
    ``node_correctness``; and whether the search was ``stopped``."""

    clusters: List[Tuple[Any, ...]]
    measures: Dict[str, Any]
    stopped: bool


def multialign(networks: Sequence[Any], *, seconds: Optional[float] = None, moves: Optional[int] = None,
               measure: str = "S3", threads: Optional[int] = None, seed: Optional[int] = None,
               truth: Optional[Sequence[Sequence[Any]]] = None) -> MultiAlignResult:
    """Aligns two or more networks at once, as ``vorna multialign`` does, into
    clusters holding at most one node of each network (every node in one).

    ``seconds`` is the budget of the whole call, 60 by default (``moves=N`` instead: exactly N
    moves per thread in every step, repeatable with a seed and thread count).
    ``truth``, the true clusters in the form of the result's ``clusters``, adds
    cluster correctness and adjusted node correctness to the measures. The GIL
    is released during the search; Ctrl-C stops it and raises
    KeyboardInterrupt."""
    inputs = [_Input(n, f"network {i + 1}") for i, n in enumerate(networks)]
    if len(inputs) < 2:
        raise ValueError("multialign needs two or more networks")
    if seconds is not None and moves is not None:
        raise ValueError("give seconds or moves, not both")
    budget = _number("seconds", 60.0 if seconds is None else seconds)
    move_budget = 0 if moves is None else _positive_int("moves", moves, limit=2**63 - 1)
    if threads is None:
        threads = _vorna.usable_processors()
    if seed is not None and (isinstance(seed, bool) or not isinstance(seed, int) or not 0 <= seed < _SEED_LIMIT):
        raise ValueError(f"seed must be an integer from 0 to {_SEED_LIMIT - 1}, got {seed!r}")
    true_rows = None
    if truth is not None:
        true_rows = [[None if node is None else str(node) for node in row] for row in truth]
    raw = _vorna.multialign([i.net for i in inputs], _measure(measure), budget, move_budget,
                            _positive_int("threads", threads), seed, true_rows)
    clusters = [tuple(None if name is None else inputs[i].node_of[name] for i, name in enumerate(row))
                for row in raw["clusters"]]
    return MultiAlignResult(clusters=clusters, measures=raw["measures"], stopped=raw["stopped"])


def score(network1: Any, network2: Any, mapping: Any, *, measure: str = "S3", similarity: Any = None,
          alpha: float = 0.5, format: Optional[str] = None, min_score: Optional[float] = None,
          biogrid_ids: str = "entrez", similarity_format: Optional[str] = None, annotations1: Any = None,
          annotations2: Any = None, ontology: Any = None, go_aspect: str = "all",
          similarity_from_annotations: bool = False, baseline: Optional[int] = None, baseline_seed: int = 1,
          threads: Optional[int] = None) -> Statistics:
    """The statistics of a given alignment: ``mapping`` is a dict (or pairs)
    network-1 node -> network-2 node, or the path of an alignment file (read
    as ``vorna score`` reads it). It names no node twice; network-1 nodes it
    leaves out count as unaligned (``Statistics.unaligned``), as ``vorna
    score`` counts them. ``measure``, ``similarity`` and ``alpha`` decide the
    combined ``score``, and the reading options the files, as in align();
    the annotation arguments add the GO measures as in align().
    ``baseline=N`` also scores N uniformly random injective maps (drawn from
    ``baseline_seed``, on ``threads`` threads, the result the same for any
    thread count) and fills ``baseline``."""
    read = _read_options(format, min_score, biogrid_ids)
    in1 = _Input(network1, "network 1", read)
    in2 = _Input(network2, "network 2", read)
    if isinstance(mapping, (str, os.PathLike)):
        pairs = _vorna.read_alignment(os.fspath(mapping))
    else:
        items = mapping.items() if isinstance(mapping, Mapping) else mapping
        pairs = []
        for item in items:
            try:
                u, v = item
            except (TypeError, ValueError):
                raise ValueError("mapping must be a dict, (node1, node2) pairs or an alignment file path; "
                                 f"got the item {item!r}") from None
            pairs.append((str(u), str(v)))
    samples = 0 if baseline is None else _positive_int("baseline", baseline, limit=100_000_000)
    if isinstance(baseline_seed, bool) or not isinstance(baseline_seed, int) or not 0 <= baseline_seed < _SEED_LIMIT:
        raise ValueError(f"baseline_seed must be an integer from 0 to {_SEED_LIMIT - 1}, got {baseline_seed!r}")
    if threads is None:
        threads = _vorna.usable_processors()
    raw = _vorna.score(in1.net, in2.net, pairs, _measure(measure), float(alpha),
                       _similarity(similarity, similarity_format),
                       _annotations(annotations1, annotations2, ontology, go_aspect, similarity_from_annotations),
                       samples, baseline_seed, _positive_int("threads", threads, limit=1024))
    return _statistics(raw)


def read_alignment(path: Any) -> Dict[str, str]:
    """Reads an alignment file as ``vorna score`` reads it ("name1 name2" or
    "name1 -> name2" pairs in any layout, names quoted as ``vorna`` writes
    them) into a dict network-1 name -> network-2 name, in file order. A
    file may list only part of network 1. Raises OSError when it cannot be
    read, ValueError for a malformed file or a name given twice."""
    return dict(_vorna.read_alignment(os.fspath(path)))


def read_network(path: Any, *, format: Optional[str] = None, min_score: Optional[float] = None,
                 biogrid_ids: str = "entrez") -> Any:
    """Reads a network file as ``vorna align`` reads it: any format it reads
    (told by the content unless ``format`` names it; ``min_score`` and
    ``biogrid_ids`` as --min-score and --biogrid-ids), gzip-compressed or not.
    Returns a networkx Graph with the nodes in the file's vertex order, or,
    without networkx, the list of (name, name) edges. Repeated edges are merged
    and self-loops dropped, as for every network the tool reads."""
    net = _vorna.Network.from_file(os.fspath(path), **_read_options(format, min_score, biogrid_ids))
    names = net.names
    if len(set(names)) != len(names):
        seen = set()
        twice = next(n for n in names if n in seen or seen.add(n))
        raise ValueError(f"Network file names the vertex \"{twice}\" twice, which a graph cannot hold: "
                         f"{os.fspath(path)}")
    edges = [(names[a], names[b]) for a, b in sorted(net.edges)]
    if _nx is None:
        return edges
    g = _nx.Graph()
    g.add_nodes_from(names)
    g.add_edges_from(edges)
    return g


def generate(vertices: int = 1000, *, avg_degree: float = 8.0, noise: float = 0.1, extra_vertices: int = 0,
             seed: int = 1, delete: float = 0.0, relabel: bool = False,
             extra_degrees: str = "minimum") -> Tuple[Any, Any, Dict[str, str]]:
    """A synthetic pair with a known answer, as ``vorna generate`` writes it:
    a scale-free network 1, network 2 a copy with ``noise`` x |E1| extra edges,
    ``delete`` x |E1| of network 1's edges removed and ``extra_vertices`` more
    vertices (with ``extra_degrees="matched"`` of network 1's degrees, else of
    the least degree); names kept unless ``relabel``. Returns (network1,
    network2, true_mapping): networkx graphs (edge lists without networkx)
    whose vertex order is that of the edge-list files, and the true map by
    name."""
    if seed is None or isinstance(seed, bool) or not isinstance(seed, int) or not 0 <= seed < _SEED_LIMIT:
        raise ValueError(f"seed must be an integer from 0 to {_SEED_LIMIT - 1}, got {seed!r}")
    if extra_degrees not in ("minimum", "matched"):
        raise ValueError(f"extra_degrees must be 'minimum' or 'matched', got {extra_degrees!r}")
    names1, edges1, names2, edges2, image = _vorna.generate(vertices, float(avg_degree), float(noise), extra_vertices,
                                                            seed, float(delete), bool(relabel),
                                                            extra_degrees == "matched")
    pairs1 = [(names1[a], names1[b]) for a, b in edges1]
    pairs2 = [(names2[a], names2[b]) for a, b in edges2]
    truth = {name: names2[image[i]] for i, name in enumerate(names1)}
    if _nx is None:
        return pairs1, pairs2, truth
    g1, g2 = _nx.Graph(), _nx.Graph()
    g1.add_edges_from(pairs1)
    g2.add_edges_from(pairs2)
    return g1, g2, truth

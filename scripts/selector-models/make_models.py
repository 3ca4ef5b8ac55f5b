#!/usr/bin/env python3
"""Writes the two embedded method-selector networks and src/solver/SelectorModelTexts.cpp.

Each network is 64-32-16 units (fully connected, logistic, per-unit scale and shift) and a
fully connected layer of 3 outputs with softmax. The project has not trained its networks
yet: the hidden weights are a fixed pseudo-random sequence, and the last layer has zero
weights and the bias (0, 1, 0), so every input gives the middle class ("the rules decide").

Usage: make_models.py  (run from the repository root; needs flatc)
"""
import base64
import json
import os
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCHEMA = os.path.join(ROOT, "src", "solver", "NeuralModel.fbs")
OUTPUT = os.path.join(ROOT, "src", "solver", "SelectorModelTexts.cpp")

FULLY_CONNECTED, LOGISTIC, MUL, ADD, SOFTMAX = 9, 14, 18, 0, 25


class Lcg:
    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return ((self.state >> 33) / float(1 << 31)) - 0.5


def float_bytes(values):
    return list(struct.pack("<%df" % len(values), *values))


def network(inputs, seed):
    rng = Lcg(seed)
    tensors, buffers, operators = [], [{}], []

    def tensor(name, shape, values=None):
        entry = {"name": name, "shape": shape, "type": "FLOAT32", "buffer": 0}
        if values is not None:
            buffers.append({"data": float_bytes(values)})
            entry["buffer"] = len(buffers) - 1
        tensors.append(entry)
        return len(tensors) - 1

    def op(code, ins, out, options_type=None, options=None):
        entry = {"opcode_index": [FULLY_CONNECTED, LOGISTIC, MUL, ADD, SOFTMAX].index(code),
                 "inputs": ins, "outputs": [out]}
        if options_type:
            entry["builtin_options_type"] = options_type
            entry["builtin_options"] = options
        operators.append(entry)

    x = tensor("features", [1, inputs])
    width = inputs
    for k, units in enumerate([64, 32, 16]):
        w = tensor("dense%d/weights" % k, [units, width], [rng.next() for _ in range(units * width)])
        b = tensor("dense%d/bias" % k, [units], [rng.next() * 0.1 for _ in range(units)])
        y = tensor("dense%d" % k, [1, units])
        op(FULLY_CONNECTED, [x, w, b], y, "FullyConnectedOptions", {"fused_activation_function": "NONE"})
        s = tensor("logistic%d" % k, [1, units])
        op(LOGISTIC, [y], s)
        scale = tensor("scale%d/values" % k, [units], [1.0 + 0.1 * rng.next() for _ in range(units)])
        m = tensor("scale%d" % k, [1, units])
        op(MUL, [s, scale], m, "MulOptions", {"fused_activation_function": "NONE"})
        shift = tensor("shift%d/values" % k, [units], [0.1 * rng.next() for _ in range(units)])
        x = tensor("shift%d" % k, [1, units])
        op(ADD, [m, shift], x, "AddOptions", {"fused_activation_function": "NONE"})
        width = units
    w = tensor("logits/weights", [3, width], [0.0] * (3 * width))
    b = tensor("logits/bias", [3], [0.0, 1.0, 0.0])
    logits = tensor("logits", [1, 3])
    op(FULLY_CONNECTED, [x, w, b], logits, "FullyConnectedOptions", {"fused_activation_function": "NONE"})
    probabilities = tensor("probabilities", [1, 3])
    op(SOFTMAX, [logits], probabilities, "SoftmaxOptions", {"beta": 1.0})
    return {
        "version": 3,
        "operator_codes": [{"deprecated_builtin_code": min(c, 127), "builtin_code": c, "version": 1}
                           for c in [FULLY_CONNECTED, LOGISTIC, MUL, ADD, SOFTMAX]],
        "subgraphs": [{"tensors": tensors, "inputs": [0], "outputs": [probabilities],
                       "operators": operators, "name": "main"}],
        "description": "method selector",
        "buffers": buffers,
    }


def encode(model, folder, name):
    path = os.path.join(folder, name + ".json")
    with open(path, "w") as f:
        json.dump(model, f)
    subprocess.run(["flatc", "-b", "-o", folder, SCHEMA, path], check=True)
    with open(os.path.join(folder, name + ".tflite"), "rb") as f:
        return base64.b64encode(f.read()).decode("ascii")


def literal(text):
    return "\n".join('        "%s"' % text[i:i + 96] for i in range(0, len(text), 96))


def main():
    with tempfile.TemporaryDirectory() as folder:
        simplex = encode(network(16, 1), folder, "simplex_method")
        strategy = encode(network(13, 2), folder, "strategy")
    with open(OUTPUT, "w") as f:
        f.write("""// The embedded method-selector networks as base64 text (written by
// scripts/selector-models/make_models.py). Not trained yet: the last layer answers the middle
// class on every input, so the rules decide until trained weights replace these texts.
#include "solver/LearnedSelectors.h"

namespace Tarvo {

const std::string& simplexMethodModelText() {
    static const std::string text =
%s;
    return text;
}

const std::string& strategyModelText() {
    static const std::string text =
%s;
    return text;
}

}  // namespace Tarvo
""" % (literal(simplex), literal(strategy)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

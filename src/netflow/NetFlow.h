#pragma once
// The face of the network-flow engine: the min-cost-flow problem with its options and run
// view, the cost-scaling solver with its leaf pruner, the basis recovery, and the
// compressed flow network, index structures, heaps, node groups, graph searches and price
// and cost kernels they are built on.
//
// Names. Some entities are known by two names; these are the ones the code uses, and the
// later parts of the engine (problem record, options, solvers) keep them:
//   FlowNetwork fields     arcPosition (not arcOrderMap), outDegree (not outCount)
//   network routines       build, extractSubnetwork, assign, copyAs<Node> (not copyNetwork),
//                          netInflow (not sumInArcValues), adjacentNodes (not
//                          activeNeighbours), applyPriceChange
//   optimality test        FlowNetwork::findFeasiblePrices (not findFeasibleFlow); returns
//                          false when the labels are price corrections
//   cycle cancelling       augmentCycle (one template for every residual type)
//   heaps                  IndexedMinHeap<Key, Node> (FloatMinHeap = IndexedMinHeap<float>),
//                          ActiveNodeHeap (not IndexedMaxHeap); fields entries, positions,
//                          size; operations pushOrUpdate, siftUp, popTop, clear
//   path search            shortestPathTree_F32 (not shortestPathsFrom)
//   incident shift         shiftIncidentReducedCosts (not shiftPriceRange)
//   arc lists              ArcIndexMap gather, gatherInto, scatterInto, scatterResults
//                          (one array at a time in place of gatherArrays and
//                          gatherRefineArrays); SubNetwork::writeBack
//   node sets              NodeMarkList fields size, marks, members, count (not nodeCount,
//                          markFlags, markedNodes, markedCount; no spare list, removals
//                          shift in place); add, addAll, clear, remove, removeAll,
//                          copyList (not removeNode(s), toVector)
//   node groups            NodeGroups fields firstRoom, groupCount, gap, scratch, members,
//                          starts, ends, highestGroup, owner
//   options                two separate fields for the two "arcs per node" thresholds:
//                          denseVariantArcsPerNode (200, choice of the N16I/N16D variant)
//                          and denseArcsPerNode (100, bulk relabel and tightening)
//   MinCostFlowOptions     the other fields keep the record's own names; the names the
//                          algorithm descriptions use for them are, field by field:
//                          maxPasses = maxRounds, fixFactorStartCap = fixingFactorStart,
//                          firstFixingPass = subnetworkStartRound, fixFactorCap =
//                          fixingFactorCap, firstReductionPass = shrinkStartRound,
//                          reductionPeriod = shrinkPeriod, fixFactorStallPasses =
//                          fixingStallRounds, fixFactorDivisor = fixingFactorDivisor,
//                          pruneArcsPerNode = reduceArcsPerNode, priceUpdateDivisor =
//                          bulkRelabelDivisor, reductionFraction = shrinkViolationShare,
//                          quietPasses = measureStartPhase, firstOptimalityTestPass =
//                          optimalityTestRound, firstHalvingCheckPass = tightenStartRound,
//                          normalisationInterval = priceShiftPeriod, method =
//                          algorithmSelector, capTerminalArcs (not orderNodes),
//                          earlyPasses = smallStepPhases, quietSeconds = measureStartSeconds,
//                          contractionStartPass = contractionStartPhase,
//                          contractionFraction = farArcShare
//   MinCostFlowProblem     lower, capacity, cost, supplies, flow, reducedCost, potential,
//                          supplyNodeCount (senders), demandNodeCount (receivers), flowBound
//                          (not totalSupply), capacitiesIntegral (not integralData),
//                          lowerBoundsShifted (not hasLowerBounds), zeroTolerance,
//                          uncappedArcCount (not wideArcCount), iterationCount, basicNodes
//                          (not rootNodes); `run` (MinCostFlowRun) stands for the run
//                          context and the shared iteration logger; status 4 (NotProven) is
//                          a feasible flow the basis recovery could not prove optimal
//   CostScalingSolver      fields residual and flow (not forwardResidual, backwardResidual),
//                          supplies, flowBound, nodeMarks (not markList), freeArcs (not
//                          keptArcs), fixedArcs; steps initialRefine, refine (the whole-
//                          network refine of the early rounds), refineOnSubnetwork (not
//                          arcFixingPass), bulkRelabel, saturateArcs, scalingLoop, solve;
//                          scans measureEpsilon, bestRelabelValue, fixArcs,
//                          findAdmissibleCycle; the seven variants as CostScalingSolverN16S ..
//   LeafPruner             fields residual, flow, prices, coreResidual, coreFlow (not
//                          coreForward, coreBackward), coreSupplies (not coreBalance),
//                          keptArcCount, active (not arcActive), queueLength (not queueTail),
//                          activeCount, removedCost (not objectiveOffset); records
//                          RemovalEntry {kind, code} and ChainArc {first, last, residual,
//                          flow, cost, reducedCost, arcs}; steps peelDegreeOneNodes,
//                          removeOneWayArcs, compactActiveArcs, contractChains,
//                          buildCoreNetwork, expandSolution
//   BasisBuilder           tree {parent, parentArc}, componentRoot, groups, path, marked;
//                          rootNodes (not rootNodeList)
// Tags. A family that differs only in its tags is one template: node width N16/N32 is the
// node type (NodeN16 = uint16_t, NodeN32 = int32_t); value tags S/D/I/R and price tags
// F32/F64 are the element types (S = uint16_t, D and I = int32_t, R = double; F32 = float,
// F64 = double). E.g. findFeasiblePrices_N16S = FlowNetwork<NodeN16>::findFeasiblePrices
// <float, uint16_t>, flowCost_I = flowCost<int32_t, double>, SubNetwork_N32R =
// SubNetwork<NodeN32, double, double>. Routines with floating-point arithmetic are compiled
// in this folder (with -ffp-contract=off) for the tags the solvers use.
#include "netflow/BasisBuilder.h"
#include "netflow/ContractionScalingSolver.h"
#include "netflow/CostScalingSolver.h"
#include "netflow/FlowNetwork.h"
#include "netflow/GraphSearches.h"
#include "netflow/IndexStructures.h"
#include "netflow/IndexedHeaps.h"
#include "netflow/LeafPruner.h"
#include "netflow/MinCostFlowProblem.h"
#include "netflow/NetFlowKernels.h"
#include "netflow/NodeGroups.h"

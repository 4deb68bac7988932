// Observation hooks: points inside a strategy where the tests and tools can watch what it does
// (the pairs a halving search probes, the nodes a descent examines). Each hook is a function
// pointer named <what>_hook in its strategy's namespace, called when set. The hooks exist only
// in the strategies library, compiled with STRATEGY_HOOKS; the programs compile every call
// away.
#pragma once

#ifdef STRATEGY_HOOKS
#define STRATEGY_HOOK(hook, ...) ((hook) ? (hook)(__VA_ARGS__) : void())
#else
#define STRATEGY_HOOK(hook, ...) void()
#endif

#pragma once
// The record that the mixed-integer plug-in passes to the host's callback, and the
// plug-in's callback interface found in it. Both layouts are part of the binary contract
// with the plug-in.

namespace Tarvo {

// Virtual operations in slot order: 0 (not used here), 1 query, 2 solution, 3 cut, 4 branch.
class MipCallbackInterface {
public:
    virtual int reserved() = 0;
    virtual int query(int what, void* arg1, void* arg2) = 0;
    virtual int solution(const double* values, double* objective, void* arg) = 0;
    virtual int cut(void* arg1, void* arg2, void* arg3, double lower, double upper, double extra,
                    bool local) = 0;
    virtual int branch(void* arg1, void* arg2, void* arg3) = 0;

protected:
    ~MipCallbackInterface() = default;  // owned and destroyed by the plug-in
};

// Its fourth pointer-sized member is the plug-in's callback interface.
struct CallbackContext {
    void* reserved[3];
    MipCallbackInterface* plugin;
};

inline MipCallbackInterface* callbackInterfaceOf(void* cbdata) {
    return cbdata ? static_cast<CallbackContext*>(cbdata)->plugin : nullptr;
}

}  // namespace Tarvo

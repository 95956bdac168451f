// The common polymorphic root of Vexo's objects: destroying any of them through this base runs the right
// destructor.
#pragma once

class CBaseObject {
public:
    CBaseObject() = default;
    CBaseObject(const CBaseObject&) = default;
    CBaseObject& operator=(const CBaseObject&) = default;
    virtual ~CBaseObject() = default;
};

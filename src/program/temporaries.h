// The temporary files of a run that are not yet in place, for the
// platform layers: an interruption removes them before the process ends.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace ipf::platform {

class Temporaries {
public:
    // Makes a temporary file through make(), which returns whether it did,
    // and keeps its path. Once the run is being ended, make is never
    // called: the caller waits for the end.
    template <class Make>
    bool add(const std::string& path, Make&& make) {
        std::lock_guard lock(m_);
        if (!make()) return false;
        paths_.insert(path);
        return true;
    }
    // The file is in place, or gone.
    void drop(const std::string& path) {
        std::lock_guard lock(m_);
        paths_.erase(path);
    }
    // Removes every file through remove(path) and keeps the lock for good,
    // so that none is made or put in place after this; for the one thread
    // that then ends the process.
    template <class Remove>
    void remove_all(Remove&& remove) {
        m_.lock();
        for (const std::string& p : paths_) remove(p);
        paths_.clear();
    }

private:
    std::mutex m_;
    std::set<std::string> paths_;
};

// The process's one list.
inline Temporaries& temporaries() {
    static Temporaries list;
    return list;
}

// The name of a temporary file beside a final path: in its folder, hidden,
// short (whatever the final name's length) and of this process alone.
inline std::string temporary_beside(const std::string& final_path, unsigned long process, unsigned long count,
                                    std::string_view separators) {
    const size_t cut = final_path.find_last_of(separators);
    const std::string folder = cut == std::string::npos ? "" : final_path.substr(0, cut + 1);
    return folder + ".ipftext-" + std::to_string(process) + "-" + std::to_string(count) + ".tmp";
}

}  // namespace ipf::platform

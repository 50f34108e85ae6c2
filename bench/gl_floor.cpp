// The platform's floor for the start-up bench: the least a GLFW program with
// an OpenGL context does before its window shows (open the display, start the
// GL driver, map, clear one frame), with nothing of Talvik's own.
#include <GLFW/glfw3.h>

int main() {
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    GLFWwindow* w = glfwCreateWindow(360, 340, "TALVIK", nullptr, nullptr);
    if (!w) return 1;
    glfwMakeContextCurrent(w);
    while (!glfwWindowShouldClose(w)) {
        glClearColor(0.9f, 0.9f, 0.9f, 1.0f);  // light, so the bench sees the frame
        glClear(GL_COLOR_BUFFER_BIT);
        glfwSwapBuffers(w);
        glfwWaitEvents();
    }
    glfwTerminate();
    return 0;
}
